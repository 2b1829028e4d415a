# The platform's adapters: timers, message boxes, the single-instance guard and the companion,
# the sleep inhibitor, and the HID layer (the controller, its reader threads, the hidapi
# backend over a stand-in hidapi and the node lock).

virlok_add_test(timer_test QT
    SOURCES platform/timer_test.cpp
    LIBS virlok_platform)
# The same tests against Qt's own timers, the backend where the system has no timerfd, so that
# it is kept working while the program here ticks from the kernel's timer.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_library(virlok_timer_qt STATIC ${PROJECT_SOURCE_DIR}/src/platform/timer.h
                                       ${PROJECT_SOURCE_DIR}/src/platform/timer_qt.cpp)
    target_include_directories(virlok_timer_qt PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(virlok_timer_qt PUBLIC Qt6::Core)
    set_target_properties(virlok_timer_qt PROPERTIES AUTOMOC ON)
    virlok_add_test(timer_qt_test QT
        SOURCES platform/timer_test.cpp
        LIBS virlok_timer_qt
        PREFIX "QtTimers.")
endif()

virlok_add_test(message_box_test QT
    SOURCES platform/message_box_test.cpp
    LIBS virlok_platform)

if(NOT WIN32)
    virlok_add_test(instance_guard_test SOURCES platform/instance_guard_test.cpp
                    LIBS virlok_process LABELS process)
    target_compile_definitions(instance_guard_test
                               PRIVATE VIRLOK_GUARD_PROBE="$<TARGET_FILE:guard_probe>")
    add_dependencies(instance_guard_test guard_probe)

    # Alone: each starts and ends processes under the companion's name, which every window and
    # command-line test beside it would see (another user's is said in its message list) or end.
    virlok_add_test(companion_test SOURCES platform/companion_test.cpp LIBS virlok_process QT
                    ALONE LABELS process)
endif()

# The sleep inhibitor against a stand-in logind on a private bus (needs dbus-daemon).
if(TARGET Qt6::DBus)
    virlok_add_test(sleep_inhibitor_test QT
        SOURCES platform/sleep_inhibitor_test.cpp
        LIBS virlok_engine virlok_sim_device Qt6::DBus)
    set_target_properties(sleep_inhibitor_test PROPERTIES AUTOMOC ON)
endif()

virlok_add_test(hid_controller_test QT
    SOURCES platform/hid_controller_test.cpp
    LIBS virlok_hid virlok_hid_sim)

if(NOT WIN32)
    # The report descriptor parser on its own.
    virlok_add_test(report_descriptor_test
        SOURCES platform/report_descriptor_test.cpp
        LIBS virlok_report_descriptor
        LABELS backend)

    virlok_add_test(hidapi_backend_test
        SOURCES platform/hidapi_backend_test.cpp
        LIBS virlok_hid virlok_hid_system_on_standin
        QT
        LABELS backend)

    # Input reports handed from the HID reader threads to the event thread, on the simulated
    # bus and on the hidapi backend over its stand-in; the ThreadSanitizer build runs these.
    virlok_add_test(reader_thread_test QT
        SOURCES platform/reader_thread_test.cpp
        LIBS virlok_hid virlok_hid_sim virlok_hid_system_on_standin
        LABELS threads)

    virlok_add_test(node_lock_test
        SOURCES platform/node_lock_test.cpp
        LIBS virlok_hid_system_on_standin
        QT
        LABELS process)
    target_compile_definitions(node_lock_test PRIVATE
                               VIRLOK_NODE_LOCK_PROBE="$<TARGET_FILE:node_lock_probe>")
    add_dependencies(node_lock_test node_lock_probe)
endif()
