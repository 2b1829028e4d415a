# The kernel lane: virlok_kernel_test runs inside a guest kernel (scripts/test-kernel), never on
# the host; on the host, each boot test starts that guest once and the kernel.* cases read what
# each group of tests in it gave.
add_executable(virlok_kernel_test kernel/kernel_test.cpp kernel/usb_test.cpp
                                 kernel/station_test.cpp kernel/permissions_test.cpp
                                 kernel/wine_test.cpp)
target_include_directories(virlok_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(virlok_kernel_test PRIVATE virlok_qt_test_main virlok_window virlok_cli
                                                 virlok_hid_system virlok_uhid_device
                                                 virlok_usb_device virlok_sodium PkgConfig::HIDAPI)
# The guest's unprivileged tests use a gadget that root makes and serves with it.
add_dependencies(virlok_kernel_test virlok-usb)

# Two boots: the Linux build's groups, and the Windows build's under Wine, which CI runs once
# the Windows build is there (label `wine`).
# The guest's own limit (VIRLOK_KERNEL_TIMEOUT) is `seconds`; CTest's two minutes above it.
function(virlok_kernel_boot name out labels seconds)
    add_test(NAME kernel.${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/kernel/run-guest ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR} ${out} "$<JOIN:${ARGN},,>")
    math(EXPR _ctest_seconds "${seconds} + 120")
    set_tests_properties(kernel.${name} PROPERTIES LABELS "${labels}" SKIP_RETURN_CODE 77
                                                   TIMEOUT ${_ctest_seconds}
                                                   ENVIRONMENT VIRLOK_KERNEL_TIMEOUT=${seconds}
                                                   FIXTURES_SETUP kernel.${name} RUN_SERIAL ON)
    foreach(_group ${ARGN})
        add_test(NAME kernel.${_group}
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/kernel/case-result ${out} ${_group})
        set_tests_properties(kernel.${_group} PROPERTIES LABELS "${labels}" SKIP_RETURN_CODE 77
                                                         FIXTURES_REQUIRED kernel.${name})
    endforeach()
endfunction()
virlok_kernel_boot(boot ${CMAKE_BINARY_DIR}/kernel-lane kernel 600
                   enumeration exchange hotplug update permissions usb-enumeration usb-exchange
                   usb-hotplug usb-update usb-station usb-permissions)
virlok_kernel_boot(wine-boot ${CMAKE_BINARY_DIR}/kernel-lane-wine "kernel;wine" 1200 wine
                   usb-wine)
