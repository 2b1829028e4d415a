# The engine's rules without a face: the update driver, the outcomes, the versions, the
# history, the image's checks. None of these links the window.

# The update's engine with the poll and the service sequences.
virlok_add_test(engine_test
    SOURCES engine/engine_test.cpp
    LIBS virlok_engine virlok_sim_device
    LABELS device engine)
# The rules both faces share, one table each, driven through the engine on the simulated bus.
virlok_add_test(update_rules_test
    SOURCES engine/update_rules_test.cpp
    LIBS virlok_engine virlok_sim_device
    LABELS device engine)
# Image versions against the device's, and when an older one is held back.
virlok_add_test(firmware_version_test
    SOURCES engine/firmware_version_test.cpp
    LIBS virlok_engine
    LABELS engine)
# The outcomes' words, texts and exit codes.
virlok_add_test(outcome_table_test
    SOURCES engine/outcome_table_test.cpp
    LIBS virlok_engine
    LABELS engine)
# The status line's text held for a poll tick.
virlok_add_test(status_hold_test
    SOURCES engine/status_hold_test.cpp
    LIBS virlok_engine
    LABELS engine)

# The update history: every end and refusal of the engine on record, as one writer keeps them
# for both faces; the file itself, and the command line's records and its `history`.
virlok_add_test(update_history_test QT
    SOURCES engine/update_history_test.cpp engine/update_records_test.cpp
    LIBS virlok_cli virlok_hid_sim virlok_sim_device
    LABELS engine history)
# A disk that fills up under the history, made by a file-size limit; a state directory or file
# that another user could have left or could change, made with symlinks, owners and modes.
if(NOT WIN32)
    target_sources(update_history_test PRIVATE engine/history_full_disk_test.cpp
                                               engine/history_planted_files_test.cpp)

    # The build option that takes the firmware image from a file.
    add_test(NAME firmware_option_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/engine/firmware_option_test.sh
                     ${CMAKE_SOURCE_DIR})
    set_tests_properties(firmware_option_test PROPERTIES TIMEOUT 300)

    # Signatures: libsodium's keys made here, minisign's own made and checked by minisign itself.
    virlok_add_test(image_signature_test QT
        SOURCES engine/image_signature_test.cpp
        LIBS virlok_image_choice virlok_sodium)
endif()
