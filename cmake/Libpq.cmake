# libpq, through which a station forwards its update records to the central store: Debian's
# library through pkg-config on Linux; for Windows static libraries built from Debian's own
# source with the OpenSSL its TLS runs on (scripts/build-libpq-windows), whose prefix
# scripts/build-windows gives as VIRLOK_LIBPQ_PREFIX.
add_library(virlok_libpq INTERFACE)
if(WIN32)
    set(VIRLOK_LIBPQ_PREFIX "" CACHE PATH "libpq and OpenSSL built for Windows (scripts/build-libpq-windows)")
    find_path(VIRLOK_LIBPQ_INCLUDE_DIR libpq-fe.h HINTS "${VIRLOK_LIBPQ_PREFIX}/include"
              NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT VIRLOK_LIBPQ_INCLUDE_DIR)
        message(FATAL_ERROR "libpq for Windows not found: give VIRLOK_LIBPQ_PREFIX "
                            "(scripts/build-libpq-windows prints it)")
    endif()
    target_include_directories(virlok_libpq SYSTEM INTERFACE "${VIRLOK_LIBPQ_INCLUDE_DIR}")
    # In the order the linker needs them, each after those that call it: libpq; PostgreSQL's
    # portable C pieces in their library builds, as libpq's own DLL links them; OpenSSL's TLS
    # and its cryptography. Only the prefix's own are taken, never a DLL's import library that
    # the cross root might hold under the same name.
    foreach(_virlok_libpq_part pq pgcommon_shlib pgport_shlib ssl crypto)
        string(TOUPPER "VIRLOK_LIBPQ_${_virlok_libpq_part}_LIBRARY" _virlok_libpq_variable)
        find_library(${_virlok_libpq_variable} NAMES lib${_virlok_libpq_part}.a
                     HINTS "${VIRLOK_LIBPQ_PREFIX}/lib" NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
        if(NOT ${_virlok_libpq_variable})
            message(FATAL_ERROR "lib${_virlok_libpq_part}.a not found in VIRLOK_LIBPQ_PREFIX "
                                "(${VIRLOK_LIBPQ_PREFIX}/lib): run scripts/build-libpq-windows")
        endif()
        target_link_libraries(virlok_libpq INTERFACE "${${_virlok_libpq_variable}}")
    endforeach()
    # The system's libraries they call, which their DLLs would have imported:
    #   secur32   libpq's SSPI authentication (Kerberos or NTLM through Windows' own logon)
    #   ws2_32    the sockets of both, and getaddrinfo
    #   crypt32   OpenSSL's reading of Windows' certificate stores
    #   advapi32  libpq's user name, OpenSSL's event log and random seed
    #   shell32   libpq's folder of the user's application data (pgpass.conf, root.crt)
    #   user32    OpenSSL's fatal error box and its test for an interactive desktop
    #   gdi32     named by OpenSSL's Windows configuration, for its older entropy sources
    target_link_libraries(virlok_libpq INTERFACE secur32 ws2_32 crypt32 advapi32 shell32 user32
                                                 gdi32)
else()
    pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
    target_link_libraries(virlok_libpq INTERFACE PkgConfig::LIBPQ)
endif()
