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

# What Debian asks of every package: the copyright file and, for a package without a
# Debian revision, its changelog, compressed.
include(GNUInstallDirs)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/pivotrix)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/resources/deb/changelog > ${changelog_gz}
    DEPENDS resources/deb/changelog
    COMMENT "Compressing the changelog")
add_custom_target(pivotrix_changelog ALL DEPENDS ${changelog_gz})
install(FILES resources/deb/copyright ${changelog_gz} DESTINATION ${doc_dir})

include(CPack)
