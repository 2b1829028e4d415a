virlok_add_test(hid_controller_test QT
    SOURCES hid_controller_test.cpp
    LIBS virlok_hid_sim)
virlok_add_test(timer_test QT
    SOURCES timer_test.cpp
    LIBS virlok_platform)
