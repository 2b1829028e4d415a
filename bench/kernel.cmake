# Run inside the kernel lane's guest only (bench/run kernel).
add_executable(bench_kernel_exchange ${CMAKE_CURRENT_SOURCE_DIR}/kernel_exchange_bench.cpp)
target_include_directories(bench_kernel_exchange PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_kernel_exchange PRIVATE virlok_hid virlok_hid_system virlok_uhid_device)

add_executable(bench_kernel_usb_update ${CMAKE_CURRENT_SOURCE_DIR}/kernel_usb_update_bench.cpp)
target_include_directories(bench_kernel_usb_update PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_kernel_usb_update PRIVATE virlok_cli virlok_hid_system
                                                      virlok_usb_device)
