# The command line: how it shows what the engine decides, its outputs and exit codes, the
# shipped program's dispatch, and the demo's command line on its simulated devices.

virlok_add_test(cli_test
    SOURCES cli/cli_test.cpp
    LIBS virlok_cli virlok_sim_device virlok_sodium
    LABELS device cli)

if(NOT WIN32)
    # Signed images end to end, with the administrator's key folder owned by root or not.
    virlok_add_test(signed_update_test
        SOURCES cli/signed_update_test.cpp
        LIBS virlok_cli virlok_sim_device virlok_sodium
        LABELS device cli)
    virlok_add_test(progress_board_test
        SOURCES cli/progress_board_test.cpp
        LIBS virlok_cli
        LABELS cli)

    # The shipped program itself: dispatch, exit codes, the lock shared with the window.
    add_test(NAME cli_program_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_program_test.sh
                     $<TARGET_FILE:virlok-updater>)
    # Above the script's own five-minute wait for the window, which tells a hang as such.
    set_tests_properties(cli_program_test PROPERTIES TIMEOUT 600 LABELS "cli;process")

    # Every shape of --json line against its schema in docs/json/, on the demo's devices.
    add_test(NAME json_schema_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/json_schema_test.sh
                     $<TARGET_FILE:virlok-updater-demo> ${CMAKE_SOURCE_DIR})
    set_tests_properties(json_schema_test PROPERTIES TIMEOUT 600 LABELS "cli;demo")

    # What a device answers, in every output of the command line and the history; the JSON lines
    # against docs/json/ with the same checker.
    virlok_add_test(device_text_output_test
        SOURCES cli/device_text_output_test.cpp
        LIBS virlok_cli virlok_sim_device
        LABELS device cli history)
    target_compile_definitions(device_text_output_test PRIVATE
        VIRLOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

    # The demo's command line on its simulated devices.
    add_test(NAME demo_command_line_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/demo_command_line_test.sh
                     $<TARGET_FILE:virlok-updater-demo>)
    # Above the script's own five-minute wait for an update to be under way, which tells a hang
    # as such.
    set_tests_properties(demo_command_line_test PROPERTIES LABELS "demo;cli" TIMEOUT 600)
endif()
