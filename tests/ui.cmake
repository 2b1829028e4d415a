virlok_add_test(window_test QT
    SOURCES window_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS window)

# What assistive technology is offered of the window, and the keyboard focus after an update.
virlok_add_test(accessibility_test QT
    SOURCES accessibility_test.cpp status_hold_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device virlok_demo_bench
    LABELS accessibility)

# The message list's lines also on standard error.
virlok_add_test(message_log_test QT
    SOURCES message_log_test.cpp
    LIBS virlok_window)

if(NOT WIN32)
    # The window as a screen reader sees it: the demo under Xvfb with Qt's AT-SPI bridge on a private
    # bus, its accessible tree and the message list's events across an update. Skipped where its
    # packages are missing (scripts/install-deps --all).
    add_test(NAME screen_reader_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/screen_reader_test.sh
                     $<TARGET_FILE:virlok-updater-demo>)
    set_tests_properties(screen_reader_test PROPERTIES LABELS "accessibility;demo" SKIP_RETURN_CODE 77
                                                       TIMEOUT 900)
endif()
