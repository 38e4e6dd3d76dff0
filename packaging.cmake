# Debian package of the programs, desktop entry and icons: `cpack -G DEB` in the build
# folder. Its dependencies come from dpkg-shlibdeps (Debian package dpkg-dev), so
# they name whichever Qt runtime packages the build links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pivotrix)
set(CPACK_PACKAGE_VENDOR "Pivotrix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME pivotrix)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pivotrix developers <pivotrix@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; cpack indents these.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pivotrix talks to an antenna rotator controller over a serial port: it
sends the controller's commands, shows its replies and keeps the port
settings. pivotrix-sim is a simulated controller on a pseudo-terminal, for
trying the program without hardware.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
