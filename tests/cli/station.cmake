# The station (update --watch), --serial and the ledger of plug-ins beneath them.
virlok_add_test(plug_in_ledger_test
    SOURCES engine/plug_in_ledger_test.cpp
    LIBS virlok_engine
    LABELS engine)
virlok_add_test(station_test
    SOURCES cli/station_test.cpp
    LIBS virlok_cli virlok_sim_device virlok_sodium
    LABELS device cli)
