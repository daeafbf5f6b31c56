#!/usr/bin/env bash
# Builds and runs every test of the project from a clean checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's heading says how long the run has taken so far.
step() { printf '== [%d min %02d s] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$1"; }

bash tests/install_deps.sh

step "release build, warnings as errors, unit and end-to-end tests"
cmake --workflow --preset ci

step "g++ and clang++: refused without IEEE semantics, the same bytes whatever -ffp-contract says"
bash tests/refuse_non_ieee.sh build/ci/eigreport

step "install, find_package consumer, Debian package, man page, pip install . in a venv"
bash tests/install_check.sh build/ci

step "each preset's prerequisites hidden in turn: the message names the Debian package"
bash tests/prerequisites_check.sh

step "g++ release, g++ -O0 and clang++ -O3 -march=native: identical reports"
bash tests/compare_builds.sh build/ci

step "the JavaScript module and the web page (WebAssembly) against the program, in node 20 and 18 and chromium"
bash tests/web_check.sh build/ci

step "aarch64, ppc64el, s390x, riscv64, armhf, i686 under qemu-user: identical reports"
bash tests/cross_check.sh build/ci

step "x86_64 Windows under wine, WebAssembly under node: identical reports"
bash tests/platform_check.sh build/ci

step "every test again under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset asan

step "hostile input at the program's edge, resident memory bounded"
bash tests/hostile_input.sh build/ci/eigreport

step "valgrind memcheck: order 30, a failing solve, the fuzz corpora"
bash tests/valgrind.sh

step "bounded fuzzing with libFuzzer, 60 s per target, fixed seed"
bash tests/fuzz.sh 60

step "all passed"
