virlok_add_test(exchange_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/exchange_test.cpp
    LIBS virlok_protocol virlok_sim_device
    LABELS device)

virlok_add_test(sim_device_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim_device_test.cpp
    LIBS virlok_sim_device
    LABELS device sim)
