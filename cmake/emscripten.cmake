# Builds for WebAssembly with emscripten through its own toolchain file,
# wherever emscripten is installed (Debian's emscripten package, emsdk):
# what `emcmake cmake` does, for a preset (`cmake --workflow --preset wasm`).
# Each missing piece is named by its Debian package: emscripten's tools are
# node programs, so both must be there before the toolchain file is read.
find_program(EIGREPORT_EM_CONFIG em-config)
if(NOT EIGREPORT_EM_CONFIG)
  message(FATAL_ERROR "WebAssembly builds need emscripten's em-config "
    "(Debian: apt-get install emscripten); CMake's errors after this one "
    "follow from it")
endif()
find_program(EIGREPORT_NODE node)
if(NOT EIGREPORT_NODE)
  message(FATAL_ERROR "WebAssembly builds need node "
    "(Debian: apt-get install nodejs); CMake's errors after this one "
    "follow from it")
endif()
execute_process(COMMAND ${EIGREPORT_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE EIGREPORT_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
include(${EIGREPORT_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
