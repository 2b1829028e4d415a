virlok_add_test(image_block_test
    SOURCES image_block_test.cpp
    LIBS virlok_protocol)
virlok_add_test(update_test QT
    SOURCES update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device)
