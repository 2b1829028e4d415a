virlok_add_test(cli_test
    SOURCES cli_test.cpp
    LIBS virlok_cli virlok_sim_device
    LABELS device cli)
