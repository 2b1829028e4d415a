# libsodium, which checks the firmware images' signatures: Debian's library through pkg-config
# on Linux; for Windows a static one built from Debian's own source (scripts/build-sodium-windows),
# whose prefix scripts/build-windows gives as VIRLOK_SODIUM_PREFIX.
add_library(virlok_sodium INTERFACE)
if(WIN32)
    set(VIRLOK_SODIUM_PREFIX "" CACHE PATH "libsodium built for Windows (scripts/build-sodium-windows)")
    find_path(VIRLOK_SODIUM_INCLUDE_DIR sodium.h HINTS "${VIRLOK_SODIUM_PREFIX}/include"
              NO_CMAKE_FIND_ROOT_PATH)
    find_library(VIRLOK_SODIUM_LIBRARY NAMES libsodium.a sodium HINTS "${VIRLOK_SODIUM_PREFIX}/lib"
                 NO_CMAKE_FIND_ROOT_PATH)
    if(NOT VIRLOK_SODIUM_INCLUDE_DIR OR NOT VIRLOK_SODIUM_LIBRARY)
        message(FATAL_ERROR "libsodium for Windows not found: give VIRLOK_SODIUM_PREFIX "
                            "(scripts/build-sodium-windows prints it)")
    endif()
    target_include_directories(virlok_sodium SYSTEM INTERFACE "${VIRLOK_SODIUM_INCLUDE_DIR}")
    target_link_libraries(virlok_sodium INTERFACE "${VIRLOK_SODIUM_LIBRARY}")
    # The static library's declarations, not a DLL's imports.
    target_compile_definitions(virlok_sodium INTERFACE SODIUM_STATIC)
else()
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    target_link_libraries(virlok_sodium INTERFACE PkgConfig::SODIUM)
endif()
