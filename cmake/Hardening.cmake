# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on, for
# optimised builds: the installed program gets stack protection, fortified libc calls and an
# immediately bound, read-only relocation table. They are made for ELF programs, not Windows'. Optimisation and debug flags stay the build
# type's; sanitizer builds keep their own instrumentation.
find_program(VIRLOK_DPKG_BUILDFLAGS dpkg-buildflags)
option(VIRLOK_HARDENING "Build with Debian's hardening flags (needs dpkg-buildflags)" ON)

function(_virlok_buildflags kind out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${VIRLOK_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        set(_flags "")
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    list(FILTER _flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map|fdebug-prefix-map)")
    set(${out} ${_flags} PARENT_SCOPE)
endfunction()

string(TOUPPER "${CMAKE_BUILD_TYPE}" _virlok_build_type)
if(VIRLOK_HARDENING AND VIRLOK_DPKG_BUILDFLAGS AND NOT WIN32 AND NOT _virlok_build_type STREQUAL "DEBUG"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    _virlok_buildflags(CPPFLAGS _virlok_cppflags)
    _virlok_buildflags(CXXFLAGS _virlok_cxxflags)
    _virlok_buildflags(LDFLAGS _virlok_ldflags)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_virlok_cppflags};${_virlok_cxxflags}>")
    add_link_options(${_virlok_ldflags})
endif()
