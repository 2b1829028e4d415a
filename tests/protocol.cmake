virlok_add_test(exchange_test
    SOURCES exchange_test.cpp
    LIBS virlok_protocol virlok_sim_device
    LABELS device)
virlok_add_test(status_values_test
    SOURCES status_values_test.cpp
    LIBS virlok_protocol)
virlok_add_test(image_block_test
    SOURCES image_block_test.cpp
    LIBS virlok_protocol)
virlok_add_test(device_text_test
    SOURCES device_text_test.cpp
    LIBS virlok_protocol)
