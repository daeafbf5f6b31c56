# Debian's hardening, as dpkg-buildflags gives it with hardening=+all for
# this machine: fortified C library calls, the stack protector, read-only
# relocations bound at start-up (relro, bindnow), and whatever else it adds
# there. Only those flags are taken; optimisation and debugging stay the
# build type's. None of them changes an arithmetic operation, so the bits
# are those of any other build (the goldens run on this build). Off in the
# sanitizer presets, and fortification only where the code is optimised.
option(EIGREPORT_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(EIGREPORT_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(EIGREPORT_DPKG_BUILDFLAGS)
# The flags are the build machine's, for its own programs: never for a
# cross build to Windows or WebAssembly.
if(EIGREPORT_HARDENING AND EIGREPORT_DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING)
  foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${EIGREPORT_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(eigreport_hardening_${kind})
    foreach(flag IN LISTS flags)
      if((kind STREQUAL "CPPFLAGS" AND flag MATCHES "^-D_FORTIFY_SOURCE=") OR
         (kind STREQUAL "CXXFLAGS" AND flag MATCHES
          "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-mbranch-protection=)") OR
         (kind STREQUAL "LDFLAGS" AND flag MATCHES "^-Wl,-z,"))
        list(APPEND eigreport_hardening_${kind} ${flag})
      endif()
    endforeach()
  endforeach()
  target_compile_options(eigreport_flags INTERFACE
    "$<$<NOT:$<CONFIG:Debug>>:${eigreport_hardening_CPPFLAGS}>"
    ${eigreport_hardening_CXXFLAGS})
  target_link_options(eigreport_flags INTERFACE ${eigreport_hardening_LDFLAGS})
endif()

