# The fault campaign: hundreds of seeded updates under random faults, a minute or two in a
# release build. VIRLOK_CAMPAIGN_RUNS sets the number of runs, VIRLOK_CAMPAIGN_SEED replays one.
virlok_add_test(campaign_test QT
    SOURCES campaign_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    TIMEOUT 900
    LABELS campaign)
