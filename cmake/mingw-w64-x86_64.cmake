# Cross-builds for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake
# or `cmake --workflow --preset windows`. The program is linked statically
# (see CMakeLists.txt), so eigreport.exe needs no DLL beside it. Test
# programs run under wine where it is installed (Debian: wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EIGREPORT_MINGW_TRIPLE x86_64-w64-mingw32)
# Named by its Debian package when missing: CMake's own message says only
# that the compiler is not in PATH.
find_program(EIGREPORT_MINGW_CXX ${EIGREPORT_MINGW_TRIPLE}-g++)
if(NOT EIGREPORT_MINGW_CXX)
  message(FATAL_ERROR "the Windows build needs ${EIGREPORT_MINGW_TRIPLE}-g++ "
    "(Debian: apt-get install g++-mingw-w64-x86-64); CMake's errors after "
    "this one follow from it")
endif()
set(CMAKE_C_COMPILER ${EIGREPORT_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${EIGREPORT_MINGW_CXX})
set(CMAKE_RC_COMPILER ${EIGREPORT_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${EIGREPORT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# WINEDEBUG=-all: wine's own fixme and err lines on standard error are no
# part of a test program's output.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(EIGREPORT_WINE NAMES wine wine64)
  if(EIGREPORT_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${EIGREPORT_WINE})
  endif()
endif()
