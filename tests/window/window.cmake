# The window: how it shows what the engine decides, its session on a thread of its own, the
# program's start, the demo's bench beside it, and what assistive technology is offered.

virlok_add_test(window_test QT
    SOURCES window/window_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS window)

# What assistive technology is offered of the window, and the keyboard focus after an update.
virlok_add_test(accessibility_test QT
    SOURCES window/accessibility_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device virlok_demo_bench
    LABELS accessibility)

# The message list's lines also on standard error.
virlok_add_test(message_log_test QT
    SOURCES window/message_log_test.cpp
    LIBS virlok_window)

# The engine as the window drives it, on the simulated bus.
virlok_add_test(connection_test QT
    SOURCES window/connection_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS window)
# The notice for a Вирлок-18 that the system refuses to open.
virlok_add_test(access_notice_test QT
    SOURCES window/access_notice_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS device window)
virlok_add_test(poll_test QT
    SOURCES window/poll_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(update_test QT
    SOURCES window/update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(bound_update_test QT
    SOURCES window/bound_update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(update_owns_device_test QT
    SOURCES window/update_owns_device_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(service_test QT
    SOURCES window/service_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)

# The fault campaign: hundreds of seeded updates under random faults, a minute or two in a
# release build. VIRLOK_CAMPAIGN_RUNS sets the number of runs, VIRLOK_CAMPAIGN_SEED replays one.
virlok_add_test(campaign_test QT
    SOURCES window/campaign_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    TIMEOUT 900
    LABELS campaign window)

# A device that never answers holds the session's thread, not the window's.
virlok_add_test(unanswered_device_test QT
    SOURCES window/unanswered_device_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS threads window)

# The window's update records and its history window.
virlok_add_test(history_window_test QT
    SOURCES window/history_window_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window history)

# The demo's device bench against the program's window, and where it puts its two windows.
virlok_add_test(demo_test QT
    SOURCES window/demo_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_demo_bench
    LABELS demo)
virlok_add_test(demo_placement_test QT
    SOURCES window/demo_placement_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_demo_bench
    LABELS demo)

# The program's start: the first paint, the second instance, the start in a poor environment.
virlok_add_test(after_first_paint_test QT
    SOURCES window/after_first_paint_test.cpp
    LIBS virlok_app)
virlok_add_test(app_test QT
    SOURCES window/app_test.cpp
    LIBS virlok_app virlok_hid_sim virlok_sim_device)

if(NOT WIN32)
    # The real program started in a poor environment: no runtime directory, one it cannot use, no
    # pkill, no udev monitor. It must start, stay up and say nothing alarming.
    virlok_add_test(environment_test
        SOURCES window/environment_test.cpp
        LABELS process)
    target_compile_definitions(environment_test PRIVATE
        VIRLOK_UPDATER="$<TARGET_FILE:virlok-updater>"
        VIRLOK_NO_UDEV_MONITOR="$<TARGET_FILE:virlok_no_udev_monitor>")
    add_dependencies(environment_test virlok-updater virlok_no_udev_monitor)

    # Without a display: one plain line and a non-zero exit, the program's and the demo's.
    add_test(NAME no_display_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/no_display_test.sh
                     $<TARGET_FILE:virlok-updater>)
    set_tests_properties(no_display_test PROPERTIES LABELS process TIMEOUT 120)
    add_test(NAME demo_no_display_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/no_display_test.sh
                     $<TARGET_FILE:virlok-updater-demo>)
    set_tests_properties(demo_no_display_test PROPERTIES LABELS "demo;process" TIMEOUT 120)

    # The window's image: the sources in their order, the placeholder never written to a real
    # device, a signature the window refuses and an older image it asks about.
    virlok_add_test(image_choice_test QT
        SOURCES window/image_choice_test.cpp
        LIBS virlok_app virlok_hid_sim virlok_sim_device virlok_sodium)

    # The window as a screen reader sees it: the demo under Xvfb with Qt's AT-SPI bridge on a
    # private bus, its accessible tree and the message list's events across an update. Skipped
    # where its packages are missing (scripts/install-deps --all).
    add_test(NAME screen_reader_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/screen_reader_test.sh
                     $<TARGET_FILE:virlok-updater-demo>)
    set_tests_properties(screen_reader_test PROPERTIES LABELS "accessibility;demo"
                                                       SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
