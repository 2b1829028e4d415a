# The Debian package: built with CPack from this build tree and unpacked into a temporary root.
add_test(NAME package_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_test PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
