virlok_add_test(status_values_test
    SOURCES status_values_test.cpp
    LIBS virlok_protocol)
virlok_add_test(poll_test QT
    SOURCES poll_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device)
