if(NOT WIN32)
    # The real program started in a poor environment: no runtime directory, one it cannot use, no
    # pkill, no udev monitor. It must start, stay up and say nothing alarming.
    add_library(virlok_no_udev_monitor SHARED support/no_udev_monitor.cpp)

    virlok_add_test(environment_test
        SOURCES environment_test.cpp
        LABELS process)
    target_compile_definitions(environment_test PRIVATE
        VIRLOK_UPDATER="$<TARGET_FILE:virlok-updater>"
        VIRLOK_NO_UDEV_MONITOR="$<TARGET_FILE:virlok_no_udev_monitor>")
    add_dependencies(environment_test virlok-updater virlok_no_udev_monitor)
endif()

virlok_add_test(after_first_paint_test QT
    SOURCES after_first_paint_test.cpp
    LIBS virlok_app)
virlok_add_test(app_test QT
    SOURCES app_test.cpp
    LIBS virlok_app virlok_hid_sim virlok_sim_device)

if(NOT WIN32)
    # Without a display: one plain line and a non-zero exit.
    add_test(NAME no_display_test
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_display_test.sh $<TARGET_FILE:virlok-updater>)
    set_tests_properties(no_display_test PROPERTIES LABELS process TIMEOUT 120)
endif()
