# A main for tests that need a QApplication (offscreen, no display needed). Their instance
# locks go to a runtime directory of the build tree, never to the user's real one, where they
# would stay behind.
set(VIRLOK_TEST_RUNTIME_DIR ${CMAKE_CURRENT_BINARY_DIR}/runtime)
file(MAKE_DIRECTORY ${VIRLOK_TEST_RUNTIME_DIR})
file(CHMOD ${VIRLOK_TEST_RUNTIME_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
add_library(virlok_qt_test_main STATIC support/qt_test_main.cpp)
target_link_libraries(virlok_qt_test_main PUBLIC GTest::gtest Qt6::Widgets Qt6::Test)
target_compile_definitions(virlok_qt_test_main PRIVATE
    VIRLOK_TEST_RUNTIME_DIR="${VIRLOK_TEST_RUNTIME_DIR}")

if(NOT WIN32)
    # A stand-in for the program's start: takes the guard, says whether it was admitted, and
    # holds the guard until its stdin closes.
    add_executable(guard_probe support/guard_probe.cpp)
    target_link_libraries(guard_probe PRIVATE virlok_process)

    # hidapi's C API over in-memory devices, scriptable from the tests.
    add_library(virlok_hidapi_standin SHARED support/hidapi_standin/standin.cpp)
    target_include_directories(virlok_hidapi_standin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                                            ${HIDAPI_INCLUDE_DIRS})

    # The system backend compiled once more, linked against the stand-in instead of loading
    # libhidapi-hidraw.
    add_library(virlok_hid_system_on_standin STATIC
        ${PROJECT_SOURCE_DIR}/src/platform/hid/hidapi/hid_backend_hidapi.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/hid/hidapi/hidapi_api_linked.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/hid/hidapi/udev_monitor.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/hid/hidapi/udev_api_dlopen.cpp)
    target_include_directories(virlok_hid_system_on_standin SYSTEM PRIVATE ${UDEV_INCLUDE_DIRS})
    target_link_libraries(virlok_hid_system_on_standin PUBLIC virlok_hidapi_standin
                                                              virlok_hid_interface Qt6::Core
                                                              Threads::Threads
                                                              virlok_report_descriptor)
    target_link_libraries(virlok_hid_system_on_standin PRIVATE virlok_node_lock
                                                               virlok_system_library)

    # Opens a node the way the program does, as another user when asked, and holds it until its
    # stdin closes.
    add_executable(node_lock_probe support/node_lock_probe.cpp)
    target_link_libraries(node_lock_probe PRIVATE virlok_hid_system_on_standin)

    # The udev monitor missing, for the real program's start in a poor environment.
    add_library(virlok_no_udev_monitor SHARED support/no_udev_monitor.cpp)
endif()
