# The demo: virlok-updater's own window on the simulated HID bus with a simulated Вирлок-18, and
# the device bench beside it. Nothing here is linked into virlok-updater.
add_library(virlok_demo_bench STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/demo/bench_faults.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/demo/bench_values.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo_virlok.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/demo/device_bench.cpp)
target_link_libraries(virlok_demo_bench PUBLIC virlok_sim_device virlok_firmware_image
                                               Qt6::Widgets)
set_target_properties(virlok_demo_bench PROPERTIES AUTOMOC ON)

add_executable(virlok-updater-demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo_main.cpp)
target_link_libraries(virlok-updater-demo PRIVATE virlok_app virlok_demo_bench)

# Drives the demo's window and bench through their states and saves pictures of them
# (scripts/screenshots runs it under Xvfb).
add_executable(virlok-demo-screenshots ${CMAKE_CURRENT_SOURCE_DIR}/demo/screenshots_main.cpp)
target_link_libraries(virlok-demo-screenshots PRIVATE virlok_window virlok_demo_bench)
