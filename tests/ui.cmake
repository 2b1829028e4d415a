virlok_add_test(window_test QT
    SOURCES window_test.cpp
    LIBS virlok_window virlok_hid_sim)

# The message list's lines also on standard error.
virlok_add_test(message_log_test QT
    SOURCES message_log_test.cpp
    LIBS virlok_window)
