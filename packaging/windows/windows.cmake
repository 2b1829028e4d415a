# The Windows program as the installer takes it (scripts/build-windows): virlok-updater.exe
# with the Qt libraries and plugins it loads and the compiler's runtime, beside each other, as
# Windows finds DLLs beside the program. `cmake --install` puts them into a staging folder.
set(_virlok_bin ${CMAKE_INSTALL_BINDIR})

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION ${_virlok_bin})
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION ${_virlok_bin}/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION ${_virlok_bin}/styles)

install(FILES ${VIRLOK_COMPILER_RUNTIME} DESTINATION ${_virlok_bin})
# Qt's paths pinned to the program's folder, where its plugins are installed: without it Qt
# derives them from where its libraries lie, or from its build's prefix.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/qt.conf DESTINATION ${_virlok_bin})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${_virlok_bin}
        RENAME copyright.txt)
