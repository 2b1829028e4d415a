# The update's engine with the poll and the service sequences, without a window.
virlok_add_test(engine_test
    SOURCES engine_test.cpp
    LIBS virlok_engine virlok_sim_device
    LABELS device engine)
# Image versions against the device's, and when an older one is held back.
virlok_add_test(firmware_version_test
    SOURCES firmware_version_test.cpp
    LIBS virlok_engine
    LABELS engine)
# The outcomes' words, texts and exit codes.
virlok_add_test(outcome_table_test
    SOURCES outcome_table_test.cpp
    LIBS virlok_engine
    LABELS engine)

# The engine as the window drives it, on the simulated bus.
virlok_add_test(connection_test QT
    SOURCES connection_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS window)
# The notice for a Вирлок-18 that the system refuses to open.
virlok_add_test(access_notice_test QT
    SOURCES access_notice_test.cpp
    LIBS virlok_window virlok_hid_sim
    LABELS device window)
virlok_add_test(poll_test QT
    SOURCES poll_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(update_test QT
    SOURCES update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(bound_update_test QT
    SOURCES bound_update_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(update_owns_device_test QT
    SOURCES update_owns_device_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)
virlok_add_test(service_test QT
    SOURCES service_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS window)

# The fault campaign: hundreds of seeded updates under random faults, a minute or two in a
# release build. VIRLOK_CAMPAIGN_RUNS sets the number of runs, VIRLOK_CAMPAIGN_SEED replays one.
virlok_add_test(campaign_test QT
    SOURCES campaign_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    TIMEOUT 900
    LABELS campaign window)

# A device that never answers holds the session's thread, not the window's.
virlok_add_test(unanswered_device_test QT
    SOURCES unanswered_device_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device
    LABELS threads window)

# The update history: every end and refusal on record, the command line's history, the window's.
virlok_add_test(update_history_test QT
    SOURCES update_history_test.cpp history_window_test.cpp
    LIBS virlok_window virlok_cli virlok_hid_sim virlok_sim_device
    LABELS engine history)
# A disk that fills up under the history, made by a file-size limit; a state directory or file
# that another user could have left or could change, made with symlinks, owners and modes.
if(NOT WIN32)
    target_sources(update_history_test PRIVATE history_full_disk_test.cpp
                                               history_planted_files_test.cpp)
endif()
