# What a desktop user sees outside the window: the message list's lines on standard error, and
# a plain word when no display is there.
virlok_add_test(message_log_test QT
    SOURCES message_log_test.cpp
    LIBS virlok_window)
add_test(NAME no_display_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_display_test.sh $<TARGET_FILE:virlok-updater>)
set_tests_properties(no_display_test PROPERTIES LABELS process TIMEOUT 120)

# The sleep inhibitor against a stand-in logind on a private bus (needs dbus-daemon).
if(TARGET Qt6::DBus)
    virlok_add_test(sleep_inhibitor_test QT
        SOURCES sleep_inhibitor_test.cpp
        LIBS virlok_platform)
    set_target_properties(sleep_inhibitor_test PROPERTIES AUTOMOC ON)
endif()
