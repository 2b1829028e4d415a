virlok_add_test(service_test QT
    SOURCES service_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device)
