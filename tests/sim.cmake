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
