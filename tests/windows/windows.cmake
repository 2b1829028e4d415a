# The Windows backends' own tests, and the command line under Wine against the Linux build's.

# The error mappings of the HID backend on SetupAPI and hid.dll, and the system's devices as it
# lists them under Wine.
virlok_add_test(hid_windows_test
    SOURCES windows/hid_windows_test.cpp
    LIBS virlok_hid_system virlok_hid_windows_rules
    LABELS windows)

# What the backend knows of a listed device without asking it: vendor and product from the
# system's records, and an identity new for every plug-in.
virlok_add_test(hid_windows_identity_test
    SOURCES windows/hid_windows_identity_test.cpp
    LIBS virlok_hid_system virlok_hid_windows_rules
    LABELS windows)

# The window on the simulated bus listed and announced as Windows would: a device plugged back
# in with its old path and instance ID.
virlok_add_test(hid_windows_replug_test QT
    SOURCES windows/hid_windows_replug_test.cpp
    LIBS virlok_window virlok_hid_sim virlok_sim_device virlok_hid_windows_rules
    LABELS windows window)

# The single-instance guard's semaphore and name, the companion's end, the process's immediate
# end and the image file's checks, as Windows has them. The stand-in program that they start
# and the library whose detach code it loads lie beside the test, each whole in itself.
virlok_add_test(platform_windows_test QT
    SOURCES windows/platform_windows_test.cpp
    LIBS virlok_process virlok_image_choice
    LABELS windows)
add_library(detach_marker SHARED windows/detach_marker.cpp)
add_executable(process_probe windows/process_probe.cpp)
target_link_libraries(process_probe PRIVATE virlok_process)
set_target_properties(detach_marker PROPERTIES PREFIX "")
foreach(_virlok_helper detach_marker process_probe)
    target_link_options(${_virlok_helper} PRIVATE -static)
endforeach()
add_dependencies(platform_windows_test process_probe detach_marker)

# Where Qt looks for its plugins, printed from the folder it is run in: the installer's test runs
# it beside the installed program (tests/windows/installer_test.sh).
add_executable(qt_paths_probe windows/qt_paths_probe.cpp)
target_link_libraries(qt_paths_probe PRIVATE Qt6::Core)

# Connects through the libpq and OpenSSL the program links and says whether TLS is in use:
# tests/windows/libpq_wine_test.sh, run by scripts/test-windows after ctest, runs it under Wine
# against a PostgreSQL server of its own.
add_executable(libpq_probe windows/libpq_probe.cpp)
target_link_libraries(libpq_probe PRIVATE virlok_libpq)

# The command line's console: answers typed into a console (the stand-in program's, which
# has no window) or given through a pipe, and the wait of a closing console.
virlok_add_test(console_windows_test
    SOURCES windows/console_windows_test.cpp
    LIBS virlok_cli
    LABELS windows cli)
add_dependencies(console_windows_test process_probe)

# The Linux build of the demo to compare with: scripts/test-windows builds it.
set(VIRLOK_LINUX_DEMO "${PROJECT_SOURCE_DIR}/build/sim/demo/virlok-updater-demo"
    CACHE FILEPATH "The Linux build's demo, which the command line under Wine is compared with")
add_test(NAME cli_equivalence_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_equivalence_test.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:virlok-updater-demo>
                 ${VIRLOK_LINUX_DEMO})
set_tests_properties(cli_equivalence_test PROPERTIES LABELS "windows;cli" SKIP_RETURN_CODE 77
                                                     TIMEOUT 600)

# The window on Wine's HID stack in the kernel lane's guest (tests/kernel/wine_test.cpp starts
# it there), never run by ctest.
add_executable(virlok_wine_window_test kernel/wine_window_test.cpp)
target_include_directories(virlok_wine_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                                                           ${CMAKE_SOURCE_DIR})
target_link_libraries(virlok_wine_window_test PRIVATE virlok_qt_test_main virlok_window
                                                      virlok_hid_system virlok_hid_sim)
virlok_runtime_beside(virlok_wine_window_test)
