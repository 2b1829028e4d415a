# Single-instance guard (a flock in the user's private directory) and the companion program's
# terminator (a detached pkill).
add_library(virlok_process STATIC
    platform/companion_pkill.cpp
    platform/instance_guard_flock.cpp
    platform/runtime_dir.cpp)
target_include_directories(virlok_process PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(virlok_process PUBLIC Qt6::Core Threads::Threads)
