# Installation and packaging
#
# `cmake --install` puts in place the program, its man page, the solver
# library with its headers under include/eigreport/, a package
# configuration (another project writes find_package(eigreport) and links
# eigreport::eigen) and a pkg-config file, eigreport.pc. `cpack -G DEB` builds two Debian packages, eigreport
# (program and man page) and eigreport-dev (library, headers, package
# configuration). Their version is the one project() gives with the Debian
# revision of the newest entry of packaging/changelog.
include(CMakePackageConfigHelpers)

set(eigreport_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/eigreport)

install(TARGETS eigreport
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Each Debian package carries the licence as its copyright file and the
# Debian changelog; the manual page and the changelog go in compressed with
# gzip -9n (no name, no time stamp, so the packages are reproducible). Without
# gzip (not on Debian) they are installed as they are.
set(eigreport_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc)
find_program(EIGREPORT_GZIP gzip)
if(EIGREPORT_GZIP)
  set(eigreport_man_page ${CMAKE_CURRENT_BINARY_DIR}/eigreport.1.gz)
  set(eigreport_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
  foreach(pair "eigreport.1|${eigreport_man_page}"
               "packaging/changelog|${eigreport_changelog}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 compressed)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${EIGREPORT_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${compressed}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      VERBATIM)
  endforeach()
  add_custom_target(eigreport_compressed_docs ALL
    DEPENDS ${eigreport_man_page} ${eigreport_changelog})
else()
  set(eigreport_man_page ${CMAKE_CURRENT_SOURCE_DIR}/eigreport.1)
  set(eigreport_changelog ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
endif()
install(FILES ${eigreport_man_page}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# Lintian's false alarms about the program (see the file), in the package
# only: a component install, as cpack makes, installs it, a plain
# cmake --install does not.
if(NOT MINGW AND NOT EMSCRIPTEN)
  install(FILES packaging/eigreport.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME eigreport
    COMPONENT runtime EXCLUDE_FROM_ALL)
endif()
# The JSON Schema of what --format=json writes.
install(FILES schema/eigreport.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/eigreport COMPONENT runtime)
set(eigreport_component_packages runtime|eigreport development|eigreport-dev)
if(EIGREPORT_PYTHON)
  list(APPEND eigreport_component_packages python|python3-eigreport)
endif()
foreach(component_package IN LISTS eigreport_component_packages)
  string(REPLACE "|" ";" component_package "${component_package}")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES LICENSE DESTINATION ${eigreport_doc_dir}/${package}
    RENAME copyright COMPONENT ${component})
  install(FILES ${eigreport_changelog} DESTINATION ${eigreport_doc_dir}/${package}
    COMPONENT ${component})
endforeach()

install(TARGETS eigreport_eigen EXPORT eigreport_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/eigreport
    COMPONENT development)
install(EXPORT eigreport_targets
  NAMESPACE eigreport::
  FILE eigreportTargets.cmake
  DESTINATION ${eigreport_config_dir} COMPONENT development)
configure_package_config_file(cmake/eigreportConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/eigreportConfig.cmake
  INSTALL_DESTINATION ${eigreport_config_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/eigreportConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/eigreportConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/eigreportConfigVersion.cmake
  DESTINATION ${eigreport_config_dir} COMPONENT development)
# The same library for builds without CMake: pkg-config --cflags --libs
# eigreport (the code that uses it compiles as C++20 at least).
set(eigreport_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH eigreport_pc_to_prefix /prefix/${eigreport_pc_dir} /prefix)
configure_file(packaging/eigreport.pc.in ${CMAKE_CURRENT_BINARY_DIR}/eigreport.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/eigreport.pc
  DESTINATION ${eigreport_pc_dir} COMPONENT development)

set(CPACK_PACKAGE_NAME eigreport)
set(CPACK_PACKAGE_VENDOR "The eigreport developers")
# The project has no mail address. The reserved top-level domain .invalid
# can never belong to anyone, so the field names no real third party, and
# lintian, which checks the host's syntax, accepts it.
set(CPACK_PACKAGE_CONTACT "The eigreport developers <eigreport@eigreport.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(EIGREPORT_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The packages are built from the upstream sources, so their version has a
# Debian revision and their changelog is the Debian one, changelog.Debian.gz.
# Its newest entry must be for this version.
file(STRINGS packaging/changelog eigreport_changelog_head LIMIT_COUNT 1)
if(NOT eigreport_changelog_head MATCHES "^eigreport \\(([^-]+)-([^)]+)\\)"
   OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog must begin with an entry for "
                      "eigreport (${PROJECT_VERSION}-<revision>)")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME eigreport)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "eigenvalues and eigenvectors of a real matrix as a report or JSON
The program eigreport reads a real square matrix of order 1 to 30 from a
file or standard input and writes all its eigenvalues and eigenvectors,
either as a fixed-column text report (each vector as computed, at unit
length, and scaled to the square root of its eigenvalue's modulus) or as a
JSON document with every number in full, described by the JSON Schema that
comes with it. The output is identical bit for bit on every build.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME eigreport-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "C++ eigensolver library for real general matrices (static)
The solver behind eigreport as a static C++20 library: balancing,
Hessenberg reduction and the double-shift QR iteration, with eigenvalues
and eigenvectors reproducible bit for bit. The headers eigreport/eigen.h
and eigreport/eigensystem.h, and a CMake package configuration:
find_package(eigreport) provides the target eigreport::eigen.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-eigreport)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
# CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS: set in python/, which knows the
# interpreter's version.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "eigenvalues of stacks of real matrices, the same bits everywhere
The Python module eigreport brings the eigreport solver to numpy and Dask:
eigreport.eig and eigreport.eigvals take arrays of shape (..., n, n) as
numpy.linalg does, and eigreport.dask solves dask arrays chunk by chunk on
any cluster. Eigenvalues and unit eigenvectors are identical bit for bit on
every machine, thread count and memory layout.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/python_location.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb_prerequisites.cmake)
# libeigreport-lapack (lapack/): its targets and its two Debian packages,
# which it adds to the components above, so here, before include(CPack).
add_subdirectory(lapack)
include(CPack)
cpack_add_component(runtime DISPLAY_NAME "eigreport program")
cpack_add_component(development DISPLAY_NAME "eigreport solver library")
if(EIGREPORT_PYTHON)
  cpack_add_component(python DISPLAY_NAME "eigreport Python module")
endif()
