# The compiler's runtime DLLs, which every Windows program of the build loads: the C++ library,
# the unwinder and the threads beneath std::thread. VIRLOK_COMPILER_RUNTIME lists their paths.
set(VIRLOK_COMPILER_RUNTIME)
foreach(_virlok_runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_virlok_runtime}
                    OUTPUT_VARIABLE _virlok_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_virlok_runtime_path}")
        find_file(_virlok_runtime_path ${_virlok_runtime}
                  PATHS /usr/${CMAKE_CXX_LIBRARY_ARCHITECTURE}/lib /usr/x86_64-w64-mingw32/lib
                  NO_CACHE NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    endif()
    list(APPEND VIRLOK_COMPILER_RUNTIME ${_virlok_runtime_path})
endforeach()

# Puts beside `target` every DLL it loads, the compiler's runtime and Qt's headless platform:
# for a program run where neither this host's Qt nor its compiler is (the kernel lane's guest).
function(virlok_runtime_beside target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}>
                ${VIRLOK_COMPILER_RUNTIME} $<TARGET_FILE_DIR:${target}>
        COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/platforms
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin> $<TARGET_FILE_DIR:${target}>/platforms
        COMMAND_EXPAND_LISTS)
endfunction()
