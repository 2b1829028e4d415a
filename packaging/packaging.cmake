# Installed with the program: the udev rule that lets the user at the seat open the device, the
# desktop entry and its icon, the manual page and the bash completion. `cpack -G DEB` in the build directory makes the Debian package.
set(_virlok_packaging ${CMAKE_CURRENT_LIST_DIR})

# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike.
install(FILES ${_virlok_packaging}/70-virlok.rules DESTINATION lib/udev/rules.d)
install(FILES ${_virlok_packaging}/virlok-updater.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_virlok_packaging}/virlok-updater.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The command line's manual page and its bash completion.
install(FILES ${_virlok_packaging}/virlok-updater.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_virlok_packaging}/virlok-updater.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME virlok-updater)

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
replaces its firmware with the image built into the program. A udev rule\n\
gives the user at the seat access to the device.")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_virlok_packaging}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries the program links come from dpkg-shlibdeps when dpkg-dev is there; the list is
# the fallback.
find_program(VIRLOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VIRLOK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6, libqt6gui6, libqt6core6, libhidapi-hidraw0, libudev1, libstdc++6, libc6")
endif()

set(CPACK_VIRLOK_IMAGE_IS_PLACEHOLDER ${VIRLOK_IMAGE_IS_PLACEHOLDER})
set(CPACK_PROJECT_CONFIG_FILE ${_virlok_packaging}/refuse_placeholder.cmake)

include(CPack)
