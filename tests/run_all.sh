#!/usr/bin/env bash
# Builds and runs every test of the project from a clean checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== release build, warnings as errors, unit and end-to-end tests"
cmake --workflow --preset ci

echo "== install, find_package consumer, Debian package, man page"
bash tests/install_check.sh build

echo "== g++ release, g++ -O0 and clang++ -O3 -march=native: identical reports"
bash tests/compare_builds.sh build
