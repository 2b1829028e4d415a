# Performance harnesses beside the exchange benchmark; bench/run runs them all.

# A whole update and the idle poll, headless, on the simulated device.
foreach(_harness update idle)
    add_executable(bench_${_harness} ${CMAKE_CURRENT_SOURCE_DIR}/${_harness}_bench.cpp)
    target_include_directories(bench_${_harness} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(bench_${_harness} PRIVATE virlok_window virlok_sim_device)
endforeach()

# Start-up and peak memory: the program's start against an empty window, each in its own
# process, spawned by bench_launch.
add_executable(bench_startup_updater ${CMAKE_CURRENT_SOURCE_DIR}/startup_updater.cpp)
target_include_directories(bench_startup_updater PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_startup_updater PRIVATE virlok_app virlok_hid_system)
virlok_bind_core_first(bench_startup_updater)

add_executable(bench_minimal_window ${CMAKE_CURRENT_SOURCE_DIR}/minimal_window.cpp)
target_include_directories(bench_minimal_window PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_minimal_window PRIVATE Qt6::Widgets)

add_executable(bench_launch ${CMAKE_CURRENT_SOURCE_DIR}/launch.cpp)
target_include_directories(bench_launch PRIVATE ${CMAKE_SOURCE_DIR})

# `history --serial` over a large history against the program's own `--version`.
add_executable(bench_history ${CMAKE_CURRENT_SOURCE_DIR}/history_bench.cpp)
target_include_directories(bench_history PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_history PRIVATE virlok_engine virlok_firmware_image)

# `update --all` on simulated devices through the command line, against one device.
add_executable(bench_update_all ${CMAKE_CURRENT_SOURCE_DIR}/update_all_bench.cpp)
target_include_directories(bench_update_all PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_update_all PRIVATE virlok_cli virlok_sim_device virlok_firmware_image)

# `update --watch`: a thousand plug-ins in one run, and the station's own cost per device.
add_executable(bench_station ${CMAKE_CURRENT_SOURCE_DIR}/station_bench.cpp)
target_include_directories(bench_station PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_station PRIVATE virlok_cli virlok_sim_device virlok_firmware_image)

# The update in the window as it ships, on the hidapi backend over the tests' stand-in hidapi
# library with a simulated device behind it; there only when the tests are built.
if(TARGET virlok_hid_system_on_standin)
    add_executable(bench_window_update ${CMAKE_CURRENT_SOURCE_DIR}/window_update_bench.cpp)
    target_include_directories(bench_window_update PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(bench_window_update PRIVATE virlok_app virlok_hid_system_on_standin
                                                      virlok_sim_device virlok_sodium)
endif()

# Each harness once, quickly, with the tests: a harness that no longer runs the program to its
# end (say, one that offers a real device the placeholder) fails here, not on the day its
# figure is wanted. The figures these print mean nothing; bench/run takes them.
if(VIRLOK_BUILD_TESTS)
    function(virlok_bench_runs name)
        add_test(NAME bench.${name}_runs COMMAND ${ARGN})
        set_tests_properties(bench.${name}_runs PROPERTIES LABELS bench TIMEOUT 120
                             ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endfunction()
    virlok_bench_runs(update bench_update --latency-us 0 --runs 1)
    virlok_bench_runs(update_all bench_update_all --latency-us 0 --devices 2 --runs 1)
    virlok_bench_runs(station_plug_ins bench_station plug-ins --count 20)
    virlok_bench_runs(station_cost bench_station cost --latency-us 0 --runs 1)
    virlok_bench_runs(idle bench_idle stall --seconds 1 --runs 1)
    virlok_bench_runs(history bench_history --records 200 --runs 1 $<TARGET_FILE:virlok-updater>)
    virlok_bench_runs(startup bench_launch 1 0 $<TARGET_FILE:bench_startup_updater>
                      $<TARGET_FILE:bench_minimal_window> label)
    virlok_bench_runs(startup_controls bench_launch --information --argument widgets 1 0
                      $<TARGET_FILE:bench_minimal_window> $<TARGET_FILE:bench_minimal_window>
                      label)
    if(TARGET bench_window_update)
        virlok_bench_runs(window bench_window_update --latency-us 0 --runs 1)
    endif()
endif()
