# Debian keeps libraries in the multiarch directory (lib/x86_64-linux-gnu),
# and its packages must put them there. GNUInstallDirs chooses it only for
# the prefix /usr, while the packages come from a build configured for any
# prefix, so our own builds choose it on Debian whatever the prefix (the
# compiler and CMake search it below every prefix). A parent project's
# cache is left alone.
if(PROJECT_IS_TOP_LEVEL AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND
   CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
