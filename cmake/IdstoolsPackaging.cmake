# Installation and the Debian package.
#
# cmake --install puts the four programs into bin, their manual pages into
# share/man/man1 and the README into the doc directory (DESTDIR is honoured).
# gen_userfile, the generator of sample user files for the demo, the tests and
# the benchmarks, stays in the build tree.
#
# cpack -G DEB (or the package target) makes idstools_<version>_<arch>.deb
# for /usr, its dependencies found by dpkg-shlibdeps.
install(TARGETS acctsweep rollview1 rollview2 rollview3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
list blocks of 400 record numbers as a wide fixed-column table. They draw a
full-screen terminal window (ncursesw), or write plain text lines when
their output is piped. The user file itself is never changed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${IDSTOOLS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
