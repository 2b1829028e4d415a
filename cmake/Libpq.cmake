# libpq, through which a station forwards its update records to the central store: Debian's
# library through pkg-config on Linux; for Windows static libraries built from Debian's own
# source with the OpenSSL its TLS runs on (scripts/build-libpq-windows), whose prefix
# scripts/build-windows gives as VIRLOK_LIBPQ_PREFIX.
add_library(virlok_libpq INTERFACE)
if(WIN32)
    set(VIRLOK_LIBPQ_PREFIX "" CACHE PATH
        "libpq and OpenSSL built for Windows (scripts/build-libpq-windows)")
    # Paths in the prefix itself rather than find_library's cached answers, which would still
    # name the old prefix once scripts/build-libpq-windows has built a new one.
    if(NOT EXISTS "${VIRLOK_LIBPQ_PREFIX}/include/libpq-fe.h")
        message(FATAL_ERROR "libpq for Windows not found: give VIRLOK_LIBPQ_PREFIX "
                            "(scripts/build-libpq-windows prints it)")
    endif()
    target_include_directories(virlok_libpq SYSTEM INTERFACE "${VIRLOK_LIBPQ_PREFIX}/include")
    # In the order the linker needs them, each after those that call it: libpq; PostgreSQL's
    # portable C pieces in their library builds, as libpq's own DLL links them; OpenSSL's TLS
    # and its cryptography. The prefix's static libraries, never a DLL's import library that
    # the cross root might hold under the same name.
    foreach(_virlok_libpq_part pq pgcommon_shlib pgport_shlib ssl crypto)
        set(_virlok_libpq_library "${VIRLOK_LIBPQ_PREFIX}/lib/lib${_virlok_libpq_part}.a")
        if(NOT EXISTS "${_virlok_libpq_library}")
            message(FATAL_ERROR "${_virlok_libpq_library} not found: "
                                "run scripts/build-libpq-windows")
        endif()
        target_link_libraries(virlok_libpq INTERFACE "${_virlok_libpq_library}")
    endforeach()
    # The system's libraries they call, which their DLLs would have imported:
    #   secur32   libpq's SSPI authentication (Kerberos or NTLM through Windows' own logon)
    #   ws2_32    the sockets of both, and getaddrinfo
    #   crypt32   OpenSSL's engine on Windows' certificate stores (CryptoAPI)
    #   advapi32  libpq's user name, pgport's access lists, OpenSSL's random seed, event log and
    #             CryptoAPI keys
    #   shell32   libpq's folder of the user's application data (pgpass.conf, root.crt)
    #   user32    OpenSSL's fatal error box and its test for an interactive desktop
    # (OpenSSL's own Windows configuration names gdi32 too, which nothing here calls.)
    target_link_libraries(virlok_libpq INTERFACE secur32 ws2_32 crypt32 advapi32 shell32 user32)
else()
    pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
    target_link_libraries(virlok_libpq INTERFACE PkgConfig::LIBPQ)
endif()
