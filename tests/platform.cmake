# Timers and the default error report; the single-instance guard and the companion.
virlok_add_test(timer_test QT
    SOURCES timer_test.cpp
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
        SOURCES timer_test.cpp
        LIBS virlok_timer_qt
        PREFIX "QtTimers.")
endif()

if(NOT WIN32)
    # A stand-in for the program's start: takes the guard, says whether it was admitted, and
    # holds the guard until its stdin closes.
    add_executable(guard_probe support/guard_probe.cpp)
    target_link_libraries(guard_probe PRIVATE virlok_process)

    virlok_add_test(instance_guard_test SOURCES instance_guard_test.cpp LIBS virlok_process
                    LABELS process)
    target_compile_definitions(instance_guard_test
                               PRIVATE VIRLOK_GUARD_PROBE="$<TARGET_FILE:guard_probe>")
    add_dependencies(instance_guard_test guard_probe)

    # One at a time: each starts and ends processes under the companion's name, which the
    # others would see as their own.
    virlok_add_test(companion_test SOURCES companion_test.cpp LIBS virlok_process QT LABELS process
                    LOCK companion)
endif()
virlok_add_test(message_box_test QT
    SOURCES message_box_test.cpp
    LIBS virlok_platform)

# The sleep inhibitor against a stand-in logind on a private bus (needs dbus-daemon).
if(TARGET Qt6::DBus)
    virlok_add_test(sleep_inhibitor_test QT
        SOURCES sleep_inhibitor_test.cpp
        LIBS virlok_engine virlok_sim_device Qt6::DBus)
    set_target_properties(sleep_inhibitor_test PROPERTIES AUTOMOC ON)
endif()
