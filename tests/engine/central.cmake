# The history forwarded to a real PostgreSQL 15, each test with a throwaway cluster of its own
# (tests/support/throwaway_postgres.sh) on a Unix socket and TLS on loopback.
if(NOT WIN32)
    virlok_add_test(central_forward_test QT
        SOURCES engine/central_forward_test.cpp
        LIBS virlok_window virlok_cli virlok_engine virlok_image_choice
        LABELS engine history central)
    target_compile_definitions(central_forward_test PRIVATE
        VIRLOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VIRLOK_DEMO="$<TARGET_FILE:virlok-updater-demo>")
    add_dependencies(central_forward_test virlok-updater-demo)

    # The settings file and the TLS policy, with no server.
    virlok_add_test(central_settings_test
        SOURCES engine/central_settings_test.cpp
        LIBS virlok_engine
        LABELS engine central)
endif()
