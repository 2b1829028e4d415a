# The protocol's exchanges and values, Qt-free, and the simulated Вирлок-18 that every other
# test talks to: the device's side of the same protocol.

virlok_add_test(exchange_test
    SOURCES protocol/exchange_test.cpp
    LIBS virlok_protocol virlok_sim_device
    LABELS device)
virlok_add_test(status_values_test
    SOURCES protocol/status_values_test.cpp
    LIBS virlok_protocol)
virlok_add_test(image_block_test
    SOURCES protocol/image_block_test.cpp
    LIBS virlok_protocol)
virlok_add_test(device_text_test
    SOURCES protocol/device_text_test.cpp
    LIBS virlok_protocol)
virlok_add_test(sim_device_test
    SOURCES protocol/sim_device_test.cpp
    LIBS virlok_sim_device
    LABELS device sim)
