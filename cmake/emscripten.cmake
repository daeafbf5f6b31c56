# Builds for WebAssembly with emscripten through its own toolchain file,
# wherever emscripten is installed (Debian's emscripten package, emsdk):
# what `emcmake cmake` does, for a preset (`cmake --workflow --preset wasm`).
find_program(EIGREPORT_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${EIGREPORT_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE EIGREPORT_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
include(${EIGREPORT_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
