virlok_add_test(sim_device_test
    SOURCES sim_device_test.cpp
    LIBS virlok_sim_device
    LABELS device sim)

# The demo's device bench against the program's window.
virlok_add_test(demo_test QT
    SOURCES demo_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_demo_bench
    LABELS demo)

# Where the demo puts its two windows on a screen.
virlok_add_test(demo_placement_test QT
    SOURCES demo_placement_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_demo_bench
    LABELS demo)

if(NOT WIN32)
    # The demo's command line on its simulated devices, and its own name where it has no display.
    add_test(NAME demo_command_line_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/demo_command_line_test.sh
                     $<TARGET_FILE:virlok-updater-demo>)
    # Above the script's own five-minute wait for an update to be under way, which tells a hang
    # as such.
    set_tests_properties(demo_command_line_test PROPERTIES LABELS "demo;cli" TIMEOUT 600)
    add_test(NAME demo_no_display_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_display_test.sh
                     $<TARGET_FILE:virlok-updater-demo>)
    set_tests_properties(demo_no_display_test PROPERTIES LABELS "demo;process" TIMEOUT 120)
endif()
