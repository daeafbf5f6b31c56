#!/usr/bin/env bash
# Reports must be the same bytes from every build. Builds the program three
# ways, all with -ffp-contract=off from the project's flags target:
#   gcc-release  g++, the default Release build (or RELEASE_BUILD_DIR)
#   gcc-O0       g++, Debug at -O0
#   clang-O3     clang++ at -O3 -march=native, a test build only: a CPU with
#                FMA tempts the compiler to fuse a product and a sum
# then runs all three on a seeded corpus of generated inputs of orders 1..30
# and on every golden input, each as a report and as a JSON document, and
# compares standard output and exit status byte for byte. The release build
# also runs each input twice, for determinism. Then, with each build's solver
# library, it runs every path of the double step's updates that the
# processor offers (scalar, SSE2, AVX2) on the path tests, which require the
# scalar path's bits from each. Exits non-zero on any difference.
#
# usage: tests/compare_builds.sh [RELEASE_BUILD_DIR]
# The builds, corpus and outputs go to $EIGREPORT_COMPARE_DIR, by default
# build/compare/ in the source tree (ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${EIGREPORT_COMPARE_DIR:-$root/build/compare}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Configures (once) and builds only the program, and checks that every
# compile command kept -ffp-contract=off and none asks for -ffast-math.
build() {
  local dir=$1
  shift
  echo "-- building $(basename "$dir"): $*"
  cmake -S "$root" -B "$dir" -DEIGREPORT_TESTS=OFF -DEIGREPORT_BENCH=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" --target eigreport -j2 >"$dir.build.log" 2>&1 ||
    { cat "$dir.build.log"; return 1; }
  check_flags "$dir"
}

check_flags() {
  local commands=$1/compile_commands.json
  if [ ! -f "$commands" ]; then
    echo "compare_builds: no $commands to check the flags" >&2
    return 1
  fi
  if grep '"command"' "$commands" | grep -v -q -- '-ffp-contract=off' ||
    grep -q -- '-ffast-math' "$commands"; then
    echo "compare_builds: a compile command in $1 may fuse or reorder" >&2
    return 1
  fi
}

release_dir=${1:-}
if [ -n "$release_dir" ]; then
  release_dir=$(cd "$release_dir" && pwd)
  echo "-- building the given release build $release_dir"
  cmake --build "$release_dir" --target eigreport -j2 >/dev/null
else
  release_dir=$work/gcc-release
  build "$release_dir" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
fi
build "$work/gcc-O0" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O0
build "$work/clang-O3" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-O3 -march=native"

programs=("$release_dir/eigreport" "$work/gcc-O0/eigreport"
  "$work/clang-O3/eigreport")
names=(gcc-release gcc-O0 clang-O3)

# The corpus: the generator is compiled on its own, so that it does not
# depend on any of the builds under comparison.
corpus=$work/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
g++ -std=c++20 -O2 -ffp-contract=off -I"$root/tests/support" \
  "$root/tests/corpus/corpus_gen.cpp" -o "$work/eigreport_corpus"
"$work/eigreport_corpus" "$corpus"
generated=$(find "$corpus" -name '*.in' | wc -l)
if [ "$generated" -lt 300 ]; then
  echo "compare_builds: only $generated generated inputs" >&2
  exit 1
fi
cp "$root"/tests/golden/*.in "$corpus"/

out=$work/out
rm -rf "$out"
for name in "${names[@]}" gcc-release-again; do mkdir -p "$out/$name"; done

# run PROGRAM INPUT RESULT: standard output, then a line with the exit
# status, of the report run and then of the --format=json run, into RESULT.
run() {
  local status=0
  "$1" <"$2" >"$3" 2>/dev/null || status=$?
  printf '\nexit status %d\n' "$status" >>"$3"
  status=0
  "$1" --format=json <"$2" >>"$3" 2>/dev/null || status=$?
  printf '\nexit status %d\n' "$status" >>"$3"
}

inputs=0
differences=0
repeat_differences=0
for input in "$corpus"/*.in; do
  case=$(basename "$input" .in)
  inputs=$((inputs + 1))
  for i in 0 1 2; do
    run "${programs[$i]}" "$input" "$out/${names[$i]}/$case"
  done
  run "${programs[0]}" "$input" "$out/gcc-release-again/$case"
  for name in gcc-O0 clang-O3; do
    if ! cmp -s "$out/gcc-release/$case" "$out/$name/$case"; then
      differences=$((differences + 1))
      echo "DIFFERENT: $case: gcc-release and $name:" \
        "$(cmp "$out/gcc-release/$case" "$out/$name/$case" 2>&1 || true)"
    fi
  done
  if ! cmp -s "$out/gcc-release/$case" "$out/gcc-release-again/$case"; then
    repeat_differences=$((repeat_differences + 1))
    echo "NOT DETERMINISTIC: $case: two runs of gcc-release differ"
  fi
done

golden=$(find "$root/tests/golden" -name '*.in' | wc -l)
echo "compared $inputs inputs ($generated generated, $golden golden) across 3 builds: $differences differences"
echo "ran the release build twice on $inputs inputs: $repeat_differences differences"

# The path tests, compiled once and linked with each build's library: the
# library is what each build compiled its own way.
g++ -std=c++20 -O2 -ffp-contract=off -I"$root/eigen" -I"$root/include/eigreport" -I"$root/tests/support" \
  -c "$root/tests/qr_step_paths_test.cpp" -o "$work/qr_step_paths_test.o"
path_failures=0
for i in 0 1 2; do
  dir=$(dirname "${programs[$i]}")
  lib=$(find "$dir" -maxdepth 2 -name 'lib*eigen*.a' | head -n 1)
  g++ "$work/qr_step_paths_test.o" "$lib" -lgtest -lgtest_main -pthread \
    -o "$work/qr_step_paths_test-${names[$i]}"
  echo "-- every path of the double step, ${names[$i]} library"
  if ! "$work/qr_step_paths_test-${names[$i]}" --gtest_brief=1; then
    path_failures=$((path_failures + 1))
    echo "DIFFERENT: ${names[$i]}: a path of the double step differs from the scalar path"
  fi
done
echo "path tests on 3 builds: $path_failures failed"
[ "$differences" -eq 0 ] && [ "$repeat_differences" -eq 0 ] &&
  [ "$path_failures" -eq 0 ]
