# libpq, which forwards every station's history to the network's central PostgreSQL: Debian's
# library through pkg-config on Linux; for Windows one cross-built from Debian's own source with
# its OpenSSL, whose prefix is given as VIRLOK_LIBPQ_PREFIX (include/, lib/).
add_library(virlok_libpq INTERFACE)
if(WIN32)
    set(VIRLOK_LIBPQ_PREFIX "" CACHE PATH "libpq and OpenSSL built for Windows")
    find_path(VIRLOK_LIBPQ_INCLUDE_DIR libpq-fe.h HINTS "${VIRLOK_LIBPQ_PREFIX}/include"
              NO_CMAKE_FIND_ROOT_PATH)
    find_library(VIRLOK_LIBPQ_LIBRARY NAMES libpq.a pq HINTS "${VIRLOK_LIBPQ_PREFIX}/lib"
                 NO_CMAKE_FIND_ROOT_PATH)
    if(NOT VIRLOK_LIBPQ_INCLUDE_DIR OR NOT VIRLOK_LIBPQ_LIBRARY)
        message(FATAL_ERROR "libpq for Windows not found: give VIRLOK_LIBPQ_PREFIX")
    endif()
    target_include_directories(virlok_libpq SYSTEM INTERFACE "${VIRLOK_LIBPQ_INCLUDE_DIR}")
    # The static libpq needs its own port and common parts, OpenSSL, and the system's sockets,
    # security and certificate stores.
    target_link_libraries(virlok_libpq INTERFACE
        "${VIRLOK_LIBPQ_LIBRARY}"
        "${VIRLOK_LIBPQ_PREFIX}/lib/libpgcommon_shlib.a"
        "${VIRLOK_LIBPQ_PREFIX}/lib/libpgport_shlib.a"
        "${VIRLOK_LIBPQ_PREFIX}/lib/libssl.a"
        "${VIRLOK_LIBPQ_PREFIX}/lib/libcrypto.a"
        ws2_32 secur32 crypt32 bcrypt)
else()
    pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
    target_link_libraries(virlok_libpq INTERFACE PkgConfig::LIBPQ)
endif()
