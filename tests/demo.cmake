# The demo's device bench against the program's window.
virlok_add_test(demo_test QT
    SOURCES demo_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_demo_bench
    LABELS demo)

# The notice for a Вирлок-18 that the system refuses to open.
virlok_add_test(access_notice_test QT
    SOURCES access_notice_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS device)

# The Debian package: built with CPack from this build tree and unpacked into a temporary root.
add_test(NAME package_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_test PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
