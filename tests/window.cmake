virlok_add_test(connection_test QT
    SOURCES connection_test.cpp
    LIBS virlok_window virlok_hid_sim)
virlok_add_test(window_test QT
    SOURCES window_test.cpp
    LIBS virlok_window virlok_hid_sim)
virlok_add_test(app_test QT
    SOURCES app_test.cpp
    LIBS virlok_app virlok_hid_sim)
