# The report descriptor parser on its own.
virlok_add_test(report_descriptor_test
    SOURCES report_descriptor_test.cpp
    LIBS virlok_report_descriptor
    LABELS backend)

# hidapi's C API over in-memory devices, scriptable from the tests.
add_library(virlok_hidapi_standin SHARED hidapi_standin/standin.cpp)
target_include_directories(virlok_hidapi_standin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                                        ${HIDAPI_INCLUDE_DIRS})

# The system backend compiled once more, against the stand-in instead of libhidapi-hidraw.
add_library(virlok_hid_system_on_standin STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/hid/hidapi/hid_backend_hidapi.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/hid/hidapi/udev_monitor.cpp)
target_link_libraries(virlok_hid_system_on_standin PUBLIC virlok_hidapi_standin virlok_hid_interface Qt6::Core Threads::Threads
                                                          virlok_report_descriptor PkgConfig::UDEV)
target_link_libraries(virlok_hid_system_on_standin PRIVATE virlok_node_lock)

virlok_add_test(hidapi_backend_test
    SOURCES hidapi_backend_test.cpp
    LIBS virlok_hid virlok_hid_system_on_standin
    QT
    LABELS backend)

# Opens a node the way the program does, as another user when asked, and holds it until its
# stdin closes.
add_executable(node_lock_probe support/node_lock_probe.cpp)
target_link_libraries(node_lock_probe PRIVATE virlok_hid_system_on_standin)

virlok_add_test(node_lock_test
    SOURCES node_lock_test.cpp
    LIBS virlok_hid_system_on_standin
    QT
    LABELS process)
target_compile_definitions(node_lock_test PRIVATE
                           VIRLOK_NODE_LOCK_PROBE="$<TARGET_FILE:node_lock_probe>")
add_dependencies(node_lock_test node_lock_probe)
