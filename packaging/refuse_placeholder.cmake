# Read by cpack: a package is for real devices, so one that carries the placeholder image is made
# only when VIRLOK_TEST_PACKAGE=1 says that a test package is meant.
if(CPACK_VIRLOK_IMAGE_IS_PLACEHOLDER AND NOT "$ENV{VIRLOK_TEST_PACKAGE}" STREQUAL "1")
    message(FATAL_ERROR
        "This build carries the placeholder firmware image, which must never reach a device. "
        "Build with -DVIRLOK_FIRMWARE_IMAGE=/path/to/firmware.bin, or set VIRLOK_TEST_PACKAGE=1 "
        "for a test package.")
endif()
