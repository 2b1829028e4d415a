virlok_add_test(engine_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_test.cpp
    LIBS virlok_engine virlok_sim_device
    LABELS device engine)
