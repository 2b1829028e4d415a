# The Windows program as the installer takes it (scripts/build-windows): virlok-updater.exe
# with the Qt libraries and plugins it loads and the compiler's runtime, beside each other, as
# Windows finds DLLs beside the program. `cmake --install` puts them into a staging folder.
set(_virlok_bin ${CMAKE_INSTALL_BINDIR})

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION ${_virlok_bin})
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION ${_virlok_bin}/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION ${_virlok_bin}/styles)

# The compiler's runtime: the C++ library, the unwinder and the threads beneath std::thread.
foreach(_virlok_runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_virlok_runtime}
                    OUTPUT_VARIABLE _virlok_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_virlok_runtime_path}")
        find_file(_virlok_runtime_path ${_virlok_runtime}
                  PATHS /usr/${CMAKE_CXX_LIBRARY_ARCHITECTURE}/lib /usr/x86_64-w64-mingw32/lib
                  NO_CACHE NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    endif()
    install(FILES ${_virlok_runtime_path} DESTINATION ${_virlok_bin})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${_virlok_bin}
        RENAME copyright.txt)
