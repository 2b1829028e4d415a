# What a desktop user sees outside the window: the message list's lines on standard error, and
# a plain word when no display is there.
virlok_add_test(message_log_test QT
    SOURCES message_log_test.cpp
    LIBS virlok_window)
add_test(NAME no_display_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_display_test.sh $<TARGET_FILE:virlok-updater>)
set_tests_properties(no_display_test PROPERTIES LABELS process TIMEOUT 120)
