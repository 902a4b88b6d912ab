# Run by cpack before it makes the .deb: dpkg-shlibdeps (Debian's dpkg-dev)
# finds the package's dependencies in the programs, and CPack looks at each
# file with file(1) (Debian's file) to find the programs. Without them cpack
# would stop with words that name neither package.
set(missing "")
find_program(IDSTOOLS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT IDSTOOLS_DPKG_SHLIBDEPS)
  list(APPEND missing dpkg-dev)
endif()
find_program(IDSTOOLS_FILE file)
if(NOT IDSTOOLS_FILE)
  list(APPEND missing file)
endif()
if(missing)
  list(JOIN missing " and " missing)
  message(FATAL_ERROR "Making the Debian package needs the Debian packages dpkg-dev and file; not installed "
                      "here: ${missing}. scripts/install-deps --package installs them.")
endif()
