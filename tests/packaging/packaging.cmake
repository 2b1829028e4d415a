# The Debian package: built with CPack from this build tree and unpacked into a temporary root.
add_test(NAME package_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR}
                 $<IF:$<BOOL:${VIRLOK_IMAGE_IS_PLACEHOLDER}>,placeholder,firmware>)
set_tests_properties(package_test PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)

# --help, the manual pages, the completion, the README and docs/command-line.md name the same
# commands and options.
add_test(NAME docs_agree_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/docs_agree_test.sh
                 $<TARGET_FILE:virlok-updater> ${CMAKE_SOURCE_DIR})
set_tests_properties(docs_agree_test PROPERTIES LABELS "package;cli" TIMEOUT 60)
