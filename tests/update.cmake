virlok_add_test(image_block_test
    SOURCES image_block_test.cpp
    LIBS virlok_protocol)
virlok_add_test(update_test QT
    SOURCES update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device)
virlok_add_test(bound_update_test QT
    SOURCES bound_update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device)

# The build option that takes the firmware image from a file.
add_test(NAME firmware_option_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/firmware_option_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(firmware_option_test PROPERTIES TIMEOUT 300)

# The fault campaign: hundreds of seeded updates under random faults, a minute or two in a
# release build. VIRLOK_CAMPAIGN_RUNS sets the number of runs, VIRLOK_CAMPAIGN_SEED replays one.
virlok_add_test(campaign_test QT
    SOURCES campaign_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    TIMEOUT 900
    LABELS campaign)

# The update's engine with the poll and the service sequences, without a window.
virlok_add_test(engine_test
    SOURCES engine_test.cpp
    LIBS virlok_engine virlok_sim_device
    LABELS device engine)
virlok_add_test(image_choice_test QT
    SOURCES image_choice_test.cpp
    LIBS virlok_app virlok_hid_sim virlok_sim_device)
virlok_add_test(update_owns_device_test QT
    SOURCES update_owns_device_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device)
