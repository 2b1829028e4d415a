add_executable(bench_exchange ${CMAKE_CURRENT_SOURCE_DIR}/exchange_bench.cpp)
target_include_directories(bench_exchange PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_exchange PRIVATE virlok_hid virlok_sim_device benchmark::benchmark_main)
