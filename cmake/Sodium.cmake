# libsodium, which checks the firmware images' signatures: Debian's library through pkg-config
# on Linux; for Windows a static one built from Debian's own source (scripts/build-sodium-windows),
# whose prefix scripts/build-windows gives as VIRLOK_SODIUM_PREFIX.
add_library(virlok_sodium INTERFACE)
if(WIN32)
    set(VIRLOK_SODIUM_PREFIX "" CACHE PATH "libsodium built for Windows (scripts/build-sodium-windows)")
    # Paths in the prefix itself rather than find_library's cached answers, which would go on
    # naming the old prefix, and link its libsodium, once a new version has been built.
    if(NOT EXISTS "${VIRLOK_SODIUM_PREFIX}/include/sodium.h"
       OR NOT EXISTS "${VIRLOK_SODIUM_PREFIX}/lib/libsodium.a")
        message(FATAL_ERROR "libsodium for Windows not found: give VIRLOK_SODIUM_PREFIX "
                            "(scripts/build-sodium-windows prints it)")
    endif()
    target_include_directories(virlok_sodium SYSTEM INTERFACE "${VIRLOK_SODIUM_PREFIX}/include")
    target_link_libraries(virlok_sodium INTERFACE "${VIRLOK_SODIUM_PREFIX}/lib/libsodium.a")
    # The static library's declarations, not a DLL's imports.
    target_compile_definitions(virlok_sodium INTERFACE SODIUM_STATIC)
else()
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    target_link_libraries(virlok_sodium INTERFACE PkgConfig::SODIUM)
endif()
