virlok_add_test(window_test QT
    SOURCES window_test.cpp
    LIBS virlok_window virlok_hid_sim)
