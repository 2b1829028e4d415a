# The dynamic loader binds every symbol of a program and of its libraries at the start (the
# hardening's -z now), looking each up in the program's libraries in the order the program names
# them. With --as-needed the linker names them in the order the program's objects first need
# them, Qt Widgets first: each of the program's Qt Core and C++ library symbols, and each of the
# Qt libraries' own calls into Qt Core, is then looked for in Widgets, Gui and DBus before it is
# found. Named first, the C++ library and Qt Core take 0.8 M instructions off the window's start
# (of 52 M before its first paint).
#
# Not under a sanitizer, whose runtime must be the first library named.
function(virlok_bind_core_first target)
    if(WIN32 OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        return()
    endif()
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" -lstdc++
                        "$<TARGET_LINKER_FILE:Qt6::Core>" "LINKER:--pop-state")
endfunction()
