# The simulated Вирлок-18: plugs into the simulated HID bus for tests, benchmarks and the demo.
add_library(virlok_sim_device STATIC ${CMAKE_CURRENT_SOURCE_DIR}/virlok_device.cpp)
target_include_directories(virlok_sim_device PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(virlok_sim_device PUBLIC virlok_protocol virlok_hid_sim)
