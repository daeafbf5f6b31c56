# Read by cpack for each generator. Without dpkg-shlibdeps (Debian's
# dpkg-dev) CPack's DEB generator only warns and writes a package whose
# Depends is empty, which would install and then fail to run: refuse
# instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(EIGREPORT_SHLIBDEPS dpkg-shlibdeps)
  if(NOT EIGREPORT_SHLIBDEPS)
    message(FATAL_ERROR "the Debian packages need dpkg-shlibdeps for their "
      "dependencies (Debian: apt-get install dpkg-dev)")
  endif()
endif()
