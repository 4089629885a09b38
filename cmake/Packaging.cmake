# Debian packages, built on demand with `cmake --build build --target package`:
#   quonk         the tray application, quonk-cli, the desktop entry, icons,
#                 AppStream metadata and their manual pages;
#   quonk-server  the server, quonk-sign, the systemd unit and its settings.
# dpkg-shlibdeps computes the libraries; the tools quonk runs are listed here.
if(NOT TARGET quonk OR NOT TARGET quonk-server)
    return()
endif()

set(QUONK_MAINTAINER "The quonk developers <quonk@quonk.in>")
set(QUONK_PACKAGE_VERSION ${PROJECT_VERSION}-${QUONK_BUILD_NUMBER})

# Each package's copyright and Debian changelog (gzip -n: the same bytes on every build).
set(docs)
foreach(PACKAGE quonk quonk-server)
    set(VERSION ${QUONK_PACKAGE_VERSION})
    set(MAINTAINER ${QUONK_MAINTAINER})
    set(DATE "Wed, 16 Dec 2026 12:00:00 +0000")
    set(changelog ${PROJECT_BINARY_DIR}/packaging/${PACKAGE}/changelog.Debian)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${changelog} @ONLY)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND gzip -9nkf ${changelog}
        DEPENDS ${changelog}
        VERBATIM)
    list(APPEND docs ${changelog}.gz)
    install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE} COMPONENT ${PACKAGE})
endforeach()
add_custom_target(quonk-package-docs ALL DEPENDS ${docs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quonk)
set(CPACK_PACKAGE_VENDOR "The quonk developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUONK_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The unit and settings go to /lib/systemd and /etc, outside the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL quonk quonk-server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUONK_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUONK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quonk.in/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_QUONK_PACKAGE_NAME quonk)
set(CPACK_DEBIAN_QUONK_PACKAGE_SECTION graphics)
# The Wayland tools and Qt's Wayland platform matter only in a Wayland session.
set(CPACK_DEBIAN_QUONK_PACKAGE_RECOMMENDS
    "maim, grim, slurp, wl-clipboard, qt6-wayland, qt6-image-formats-plugins, gnome-keyring | kwalletmanager")
set(CPACK_COMPONENT_QUONK_DESCRIPTION
    "screenshot and file uploader for the Linux desktop
A hot key or the tray menu captures the screen (an area, a window, the whole
desktop), or takes files or the clipboard, uploads it to a quonk server and
puts the link on the clipboard. quonk-cli does the same from scripts.")

set(CPACK_DEBIAN_QUONK-SERVER_PACKAGE_NAME quonk-server)
set(CPACK_DEBIAN_QUONK-SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_QUONK-SERVER_PACKAGE_SUGGESTS "nginx-light | nginx")
set(CPACK_DEBIAN_QUONK-SERVER_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_COMPONENT_QUONK-SERVER_DESCRIPTION
    "self-hostable server for the quonk uploader
Keeps the uploads of quonk and quonk-cli users and serves their links,
thumbnails and account pages. Runs as a hardened systemd service with a
dynamic user; quonk-sign signs update archives for it to publish.")

include(CPack)
