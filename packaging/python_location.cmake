# Runs in cpack after the install into the staging directory: a Debian
# package keeps Python modules in /usr/lib/python3/dist-packages, where
# Debian's python3 of every version finds them, whatever directory the build
# was configured to install them in for another prefix.
file(GLOB eigreport_versioned_dirs LIST_DIRECTORIES true
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/lib/python3.*/dist-packages"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/python3.*/dist-packages")
foreach(dir IN LISTS eigreport_versioned_dirs)
  get_filename_component(lib "${dir}/../.." ABSOLUTE)
  file(MAKE_DIRECTORY "${lib}/python3")
  file(RENAME "${dir}" "${lib}/python3/dist-packages")
  get_filename_component(versioned "${dir}/.." ABSOLUTE)
  file(REMOVE_RECURSE "${versioned}")
endforeach()
