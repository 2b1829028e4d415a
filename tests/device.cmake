virlok_add_test(exchange_test
    SOURCES exchange_test.cpp
    LIBS virlok_protocol virlok_sim_device
    LABELS device)

virlok_add_test(connection_test QT
    SOURCES connection_test.cpp
    LIBS virlok_window virlok_hid_sim)

# The notice for a Вирлок-18 that the system refuses to open.
virlok_add_test(access_notice_test QT
    SOURCES access_notice_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS device)
