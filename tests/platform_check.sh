#!/usr/bin/env bash
# Reports must be the same bytes on Windows and in WebAssembly as natively.
# tests/cross_check.sh for the two other platforms:
#   windows  x86_64 Windows: the program from `cmake --workflow --preset
#            windows` (mingw-w64, linked statically), run under wine
#   wasm     WebAssembly: the program from `cmake --workflow --preset wasm`
#            (emscripten), run as `node build/wasm/eigreport.js`
# and for each the batch runner and the unit tests that need no LAPACK,
# built with tests/cross/cross.mk. Compares standard output, standard error
# and exit status with the native program's on the seeded corpus, the golden
# inputs and tests/cross/inputs/, as reports and as JSON documents, and on
# FILE operands, whose operating-system message alone may differ; names the
# platform, the input and the first differing line of any difference.
#
# usage: tests/platform_check.sh [NATIVE_BUILD_DIR]
# Work files go to $EIGREPORT_PLATFORM_DIR, by default build/platforms/;
# EIGREPORT_PLATFORMS=wasm checks one of the two; EIGREPORT_CROSS_UNIT=0
# skips the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine hands the Windows program its command line converted from the
# locale's character set: UTF-8, as the file names of the check are.
export LC_ALL=C.UTF-8
export EIGREPORT_CROSS_DIR=${EIGREPORT_PLATFORM_DIR:-$PWD/build/platforms}
export EIGREPORT_CROSS_ARCHS=${EIGREPORT_PLATFORMS:-windows wasm}
exec bash tests/cross_check.sh "$@"
