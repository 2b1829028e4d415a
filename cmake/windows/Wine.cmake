# The Windows build's programs run under Wine on the build host: ctest runs every test through
# wine-run, which knows where this build's Qt and compiler runtime are.
get_target_property(_virlok_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _virlok_qt_core)
    get_target_property(_virlok_qt_core Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_virlok_qt_bin "${_virlok_qt_core}" DIRECTORY)
get_filename_component(_virlok_qt_prefix "${_virlok_qt_bin}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _virlok_cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_virlok_cxx_runtime_dir "${_virlok_cxx_runtime}" DIRECTORY)

# Wine sees the host's root as drive Z:.
set(VIRLOK_WINEPATH "Z:${_virlok_qt_bin};Z:${_virlok_cxx_runtime_dir};Z:/usr/x86_64-w64-mingw32/lib")
set(VIRLOK_QT_PLUGINS "Z:${_virlok_qt_prefix}/plugins")
set(VIRLOK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
