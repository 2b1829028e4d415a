# Run by CPack after the staged install: drops the .comment section from every program in it.
file(GLOB_RECURSE _programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(_program IN LISTS _programs)
    execute_process(COMMAND "${CPACK_VIRLOK_OBJCOPY}" --remove-section=.comment "${_program}"
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "objcopy could not remove .comment from ${_program}")
    endif()
endforeach()
