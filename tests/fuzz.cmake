# libFuzzer targets: the feature report exchange against any device behaviour, and the report
# descriptor parser. Built only with clang (scripts/test-sanitized turns them on); each runs as
# a test for a short while from its committed seed corpus. Longer by hand, for instance
#   build-sanitized/tests/exchange_fuzz -max_total_time=3600 build-sanitized/tests/fuzz/exchange_fuzz/corpus fuzz/corpus/exchange
option(VIRLOK_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(VIRLOK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VIRLOK_FUZZ needs clang; this build uses ${CMAKE_CXX_COMPILER_ID}")
    endif()

    # virlok_add_fuzz_target(NAME SOURCES ... CORPUS dir): the sources under test are compiled
    # into the target rather than linked from their library, so that they carry the coverage
    # instrumentation that steers the fuzzer.
    function(virlok_add_fuzz_target name)
        cmake_parse_arguments(ARG "" "CORPUS" "SOURCES" ${ARGN})
        add_executable(${name} ${ARG_SOURCES})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                   ${CMAKE_CURRENT_SOURCE_DIR})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        # New inputs and crashes go to the build tree; the committed corpus is only read.
        set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name})
        file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts)
        add_test(NAME ${name}
                 COMMAND ${name} -max_total_time=20 -timeout=10 -print_final_stats=1
                         -artifact_prefix=${work}/artifacts/ ${work}/corpus ${ARG_CORPUS})
        set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    endfunction()

    virlok_add_fuzz_target(exchange_fuzz
        SOURCES ${PROJECT_SOURCE_DIR}/fuzz/exchange_fuzz.cpp
                ${PROJECT_SOURCE_DIR}/src/device/exchange.cpp
        CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/exchange)
    virlok_add_fuzz_target(report_descriptor_fuzz
        SOURCES ${PROJECT_SOURCE_DIR}/fuzz/report_descriptor_fuzz.cpp
                ${PROJECT_SOURCE_DIR}/src/platform/report_descriptor.cpp
        CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/report_descriptor)
endif()
