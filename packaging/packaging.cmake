# Installed with the program: the udev rule that lets the user at the seat open the device, the
# desktop entry, its icon, the AppStream metainfo, the manual page, the bash completion, the
# licence and the changelog. `cpack -G DEB` in the build directory makes the Debian package;
# `cmake --build build --target uninstall` removes what `cmake --install build` put in place.
set(_virlok_packaging ${CMAKE_CURRENT_LIST_DIR})

# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike.
install(FILES ${_virlok_packaging}/70-virlok.rules DESTINATION lib/udev/rules.d)
install(FILES ${_virlok_packaging}/virlok-updater.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_virlok_packaging}/virlok-updater.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Software centres read the USB IDs from here and suggest the program when the device appears.
install(FILES ${_virlok_packaging}/ru.virlok.updater.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The central store's schema, for the database's owner (`central-schema` prints the same).
install(FILES ${PROJECT_SOURCE_DIR}/share/virlok-updater/central.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/virlok-updater)
install(FILES ${_virlok_packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/virlok-updater)
install(FILES ${_virlok_packaging}/virlok-updater.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME virlok-updater)

# Debian wants the manual pages and the changelog compressed at the highest level, without a
# timestamp, so that every build gives the same bytes. The English manual page is the default;
# man finds the Russian one under ru/ for a Russian locale.
set(_virlok_compressed)
foreach(_virlok_doc changelog virlok-updater.1 ru/virlok-updater.1)
    set(_virlok_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/${_virlok_doc}.gz)
    get_filename_component(_virlok_gz_dir ${_virlok_gz} DIRECTORY)
    add_custom_command(
        OUTPUT ${_virlok_gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_virlok_gz_dir}
        COMMAND gzip -9 -n -c ${_virlok_packaging}/${_virlok_doc} > ${_virlok_gz}
        DEPENDS ${_virlok_packaging}/${_virlok_doc}
        VERBATIM)
    list(APPEND _virlok_compressed ${_virlok_gz})
endforeach()
add_custom_target(virlok_compressed_docs ALL DEPENDS ${_virlok_compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/virlok-updater)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/virlok-updater.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/ru/virlok-updater.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)

# The opposite of `cmake --install`: removes every file that the last install wrote.
configure_file(${_virlok_packaging}/uninstall.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake
               @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake
                  VERBATIM)

set(VIRLOK_PACKAGE_MAINTAINER "virlok-updater maintainers <maintainers@virlok-updater.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME virlok-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for the Virlok-18 USB HID device")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VIRLOK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Finds the Virlok-18 (vendor 0xFF4D, product 0xF520) among the computer's HID\n\
devices, shows its battery voltage, serial number and firmware state, and\n\
replaces its firmware with the image built into the program or the one\n\
in /usr/share/virlok-updater. A udev rule gives the user at the seat\n\
access to the device.")
# libpq is loaded only by a station that forwards to a central store, so no library the program
# links names it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-wayland, libpq5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_virlok_packaging}/postinst ${_virlok_packaging}/postrm)
# The compiler's .comment section only names the compiler; Debian packages ship without it.
set(CPACK_VIRLOK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${_virlok_packaging}/remove_comment_section.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# hidapi, udev, SQLite and libsodium are loaded when first called, so that no library the program
# links names them; but every device, history and firmware file needs them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libhidapi-hidraw0, libudev1, libsqlite3-0, libsodium23")
# The libraries the program links come from dpkg-shlibdeps when dpkg-dev is there, added to
# those; the list is the fallback.
find_program(VIRLOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VIRLOK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
           ", libqt6widgets6, libqt6gui6, libqt6core6, libstdc++6, libc6")
endif()

set(CPACK_VIRLOK_IMAGE_IS_PLACEHOLDER ${VIRLOK_IMAGE_IS_PLACEHOLDER})
set(CPACK_PROJECT_CONFIG_FILE ${_virlok_packaging}/refuse_placeholder.cmake)

include(CPack)
