# The Debian package (cpack -G DEB in the build folder): the programs in /usr/bin, the capture
# helper in /usr/libexec/murmel, and maintainer scripts that give the capture right to the
# helper alone, for the members of the group murmel-capture (packaging/debian/).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murmel-view)
set(CPACK_PACKAGE_VENDOR "Murmel View")
# Who answers for the package: MURMEL_PACKAGE_MAINTAINER (cmake/Documentation.cmake).
set(CPACK_PACKAGE_CONTACT "${MURMEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows a local chat service's messages read from the network")
# Lines of at most 80 columns, as the package's description is shown in a terminal.
set(CPACK_PACKAGE_DESCRIPTION "\
Murmel View watches this computer's network traffic, finds a chat service's
stream by its marker text and shows the chat messages as a live, colored log.
murmel-dump writes them as text. Only the small capture helper holds the
capture right, and only members of the group murmel-capture may run it.")
# Debian packages install below /usr, whatever CMAKE_INSTALL_PREFIX says; the maintainer scripts
# name the helper by that path.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

# The program's version with the Debian revision: a package with its own changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MURMEL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # murmel-view_VERSION-RELEASE_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libpcap is loaded at run time, so no tool finds it among the linked libraries; setcap is what
# the postinst grants the right with.
set(_murmel_depends "libpcap0.8, libcap2-bin")
# Qt's own texts (the file dialog, OK and Cancel) in the viewer's language.
if(MURMEL_BUILD_GUI)
  string(APPEND _murmel_depends ", qt6-translations-l10n")
endif()
find_program(MURMEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MURMEL_DPKG_SHLIBDEPS)
  # The linked libraries (Qt, libcap, the C++ runtime) as dpkg-shlibdeps finds them, appended.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND _murmel_depends ", libc6, libstdc++6, libcap2, libsqlite3-0")
  if(MURMEL_BUILD_GUI)
    string(APPEND _murmel_depends ", libqt6core6, libqt6gui6, libqt6widgets6")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_murmel_depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
