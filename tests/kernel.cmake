# The kernel lane: virlok_kernel_test runs inside a guest kernel (scripts/test-kernel), never on
# the host; on the host, kernel.boot starts that guest once and the kernel.* cases read what
# each group of tests in it gave.
add_executable(virlok_kernel_test kernel/kernel_test.cpp kernel/usb_test.cpp
                                 kernel/permissions_test.cpp)
target_include_directories(virlok_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(virlok_kernel_test PRIVATE virlok_qt_test_main virlok_window virlok_cli
                                                 virlok_hid_system virlok_uhid_device
                                                 virlok_usb_device)
# The guest's unprivileged tests use a gadget that root makes and serves with it.
add_dependencies(virlok_kernel_test virlok-usb)

set(_lane_out ${CMAKE_BINARY_DIR}/kernel-lane)
add_test(NAME kernel.boot
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/kernel/run-guest ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                 ${_lane_out})
set_tests_properties(kernel.boot PROPERTIES LABELS kernel SKIP_RETURN_CODE 77 TIMEOUT 720
                                            FIXTURES_SETUP kernel_guest RUN_SERIAL ON)
foreach(_group enumeration exchange hotplug update permissions usb-enumeration usb-exchange
               usb-hotplug usb-update usb-permissions)
    add_test(NAME kernel.${_group}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/kernel/case-result ${_lane_out} ${_group})
    set_tests_properties(kernel.${_group} PROPERTIES LABELS kernel SKIP_RETURN_CODE 77
                                                     FIXTURES_REQUIRED kernel_guest)
endforeach()
