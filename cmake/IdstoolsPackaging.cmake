# Installation and the Debian package.
#
# cmake --install puts the four programs into bin, their manual pages into
# share/man/man1 and idstools(7) into share/man/man7, the README, the
# copyright file and the Debian changelog into the doc directory, and the
# package's lintian overrides into share/lintian/overrides (DESTDIR is
# honoured). gen_userfile, the generator of sample user files for the demo,
# the tests and the benchmarks, and page_keys, which fills idstools(7)'s
# lists of keys, stay in the build tree.
#
# cpack -G DEB (or the package target) makes idstools_<version>-<revision>_<arch>.deb
# for /usr, its dependencies found by dpkg-shlibdeps and the terminal
# library's packages, which it cannot find. The Debian version is
# the latest entry of packaging/changelog, whose upstream part must be the
# project's version.
install(TARGETS acctsweep rollview1 rollview2 rollview3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(IDSTOOLS_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${IDSTOOLS_PACKAGING_DIR}/changelog)

# The Debian version, from the changelog's latest entry: "idstools (1.0.0-1) ...".
file(STRINGS ${IDSTOOLS_PACKAGING_DIR}/changelog idstools_changelog_top LIMIT_COUNT 1)
if(NOT idstools_changelog_top MATCHES "^idstools \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: its first line is not an entry of the form "
    "\"idstools (VERSION-REVISION) unstable; urgency=medium\": ${idstools_changelog_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: its latest entry is for ${CMAKE_MATCH_1}-${CMAKE_MATCH_2}, "
    "the project's version is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}-1 at its top")
endif()
set(IDSTOOLS_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(IDSTOOLS_DEBIAN_VERSION ${PROJECT_VERSION}-${IDSTOOLS_DEBIAN_REVISION})

# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE (without its title and copyright line) as its licence
# paragraph: each line indented by one space, an empty line written " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE idstools_license)
string(FIND "${idstools_license}" "Permission is hereby granted" idstools_license_start)
if(idstools_license_start LESS 0)
  message(FATAL_ERROR "LICENSE: no MIT permission notice (\"Permission is hereby granted ...\") in it")
endif()
string(SUBSTRING "${idstools_license}" ${idstools_license_start} -1 idstools_license)
string(STRIP "${idstools_license}" idstools_license)
string(REPLACE "\n\n" "\n.\n" idstools_license "${idstools_license}")
string(REPLACE "\n" "\n " IDSTOOLS_LICENSE_PARAGRAPH " ${idstools_license}")
configure_file(${IDSTOOLS_PACKAGING_DIR}/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)

# changelog.Debian.gz, compressed as Debian does (-n: no name or time stamp
# inside, so the same changelog gives the same bytes).
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${IDSTOOLS_PACKAGING_DIR}/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${IDSTOOLS_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(idstools_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told to let pass in this package, each with the reason.
install(FILES ${IDSTOOLS_PACKAGING_DIR}/lintian-overrides RENAME idstools
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)

set(IDSTOOLS_MAINTAINER "idstools maintainers <maintainers@idstools.invalid>"
  CACHE STRING "The Debian package's maintainer, as Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME idstools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${IDSTOOLS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "purge and listing tools for a bulletin board's user file")
set(CPACK_PACKAGE_DESCRIPTION "\
Tools for the sysop of a dial-up bulletin board, working on the board's
user file of 177-byte user records. acctsweep purges it into a new user
file and reports every slot it frees; rollview1, rollview2 and rollview3
list record numbers 1 to 399, 400 to 799 and 800 to 1199 as a wide
fixed-column table. They draw a full-screen terminal window (ncursesw), or
write plain text lines when their output is piped. The user file itself is
never changed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${IDSTOOLS_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${IDSTOOLS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The terminal library is loaded when a window is first wanted (dlopen, in
# terminal/curses_library.cpp), not linked: dpkg-shlibdeps does not see it,
# so its packages are named here, at the ABI the programs load
# (libncursesw.so.6, with libtinfo.so.6, which it needs).
if(IDSTOOLS_TERMINAL)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6 (>= 6), libtinfo6 (>= 6)")
endif()
# Before the package is made: the tools that find its dependencies, named
# with their Debian packages where they are missing.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/IdstoolsPackageTools.cmake)
include(CPack)
