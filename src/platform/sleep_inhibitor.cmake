# The sleep inhibitor held during an update: logind over Qt D-Bus where Qt has D-Bus, nothing
# elsewhere.
find_package(Qt6 QUIET COMPONENTS DBus)
if(TARGET Qt6::DBus)
    target_sources(virlok_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sleep_inhibitor_logind.cpp)
    target_link_libraries(virlok_platform PUBLIC Qt6::DBus)
else()
    target_sources(virlok_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sleep_inhibitor_none.cpp)
endif()
