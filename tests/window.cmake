virlok_add_test(connection_test QT
    SOURCES connection_test.cpp
    LIBS virlok_window virlok_hid_sim)
virlok_add_test(window_test QT
    SOURCES window_test.cpp
    LIBS virlok_window virlok_hid_sim)
