# The Windows backends' own tests, and the command line under Wine against the Linux build's.

# The error mappings of the HID backend on SetupAPI and hid.dll, and the system's devices as it
# lists them under Wine.
virlok_add_test(hid_windows_test
    SOURCES windows/hid_windows_test.cpp
    LIBS virlok_hid_system
    LABELS windows)

# The single-instance guard's mutex and the image file's checks, as Windows has them.
virlok_add_test(platform_windows_test QT
    SOURCES windows/platform_windows_test.cpp
    LIBS virlok_process virlok_image_choice
    LABELS windows)

# The Linux build of the demo to compare with: scripts/test-windows builds it.
set(VIRLOK_LINUX_DEMO "${PROJECT_SOURCE_DIR}/build/sim/demo/virlok-updater-demo"
    CACHE FILEPATH "The Linux build's demo, which the command line under Wine is compared with")
add_test(NAME cli_equivalence_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_equivalence_test.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:virlok-updater-demo>
                 ${VIRLOK_LINUX_DEMO})
set_tests_properties(cli_equivalence_test PROPERTIES LABELS "windows;cli" SKIP_RETURN_CODE 77
                                                     TIMEOUT 600)
