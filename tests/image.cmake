virlok_add_test(image_choice_test QT
    SOURCES image_choice_test.cpp
    LIBS virlok_app virlok_hid_sim virlok_sim_device virlok_sodium)

# The build option that takes the firmware image from a file.
add_test(NAME firmware_option_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/firmware_option_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(firmware_option_test PROPERTIES TIMEOUT 300)

# Signatures: libsodium's keys made here, minisign's own made and checked by minisign itself.
virlok_add_test(image_signature_test QT
    SOURCES image_signature_test.cpp
    LIBS virlok_image_choice virlok_sodium)
