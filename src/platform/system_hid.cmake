# The report descriptor parser: plain C++, no Qt, so that it can be fuzzed on its own.
add_library(virlok_report_descriptor STATIC platform/report_descriptor.cpp)
target_include_directories(virlok_report_descriptor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# The system's HID devices: hidapi over hidraw, udev for changes.
add_library(virlok_hid_system STATIC
    platform/hid_backend_hidapi.cpp
    platform/udev_monitor.cpp)
target_link_libraries(virlok_hid_system PUBLIC virlok_platform virlok_report_descriptor
                                               PkgConfig::HIDAPI PkgConfig::UDEV)
