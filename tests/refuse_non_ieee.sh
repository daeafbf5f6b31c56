#!/usr/bin/env bash
# Every unit that computes or formats numbers must refuse to compile under
# options that drop IEEE semantics, with g++ and with clang++, whatever the
# build type, and say why. (That they compile without them, the ordinary
# builds show.)
set -euo pipefail
cd "$(dirname "$0")/.."

# Units that do arithmetic, conversion or formatting: the solver and every
# driver unit but the process edge, the byte buffers and the command line.
units=(eigen/*.cpp)
for f in driver/*.cpp; do
  case "$f" in
    driver/main.cpp | driver/byte_stream.cpp | driver/command_line.cpp) ;;
    *) units+=("$f") ;;
  esac
done
includes=(-Ieigen -Idriver)

# clang 14 announces only these; g++ announces every option that drops IEEE
# semantics through __GCC_IEC_559.
clang_flags=(-ffast-math -Ofast -ffinite-math-only)
# (g++ ignores -fassociative-math unless signed zeros and traps are given
# up too.)
gcc_flags=("${clang_flags[@]}" -fno-signed-zeros -freciprocal-math
           "-fassociative-math -fno-signed-zeros -fno-trapping-math"
           -funsafe-math-optimizations)

failures=0
check() {  # compiler, options as one word
  local cxx=$1
  local -a opts
  read -r -a opts <<<"$2"
  for unit in "${units[@]}"; do
    if out=$("$cxx" -std=c++20 -fsyntax-only "${includes[@]}" "${opts[@]}" "$unit" 2>&1); then
      echo "FAIL: $cxx $2 compiles $unit"
      failures=$((failures + 1))
    elif ! grep -q "eigreport needs IEEE double arithmetic" <<<"$out"; then
      echo "FAIL: $cxx $2 refuses $unit without saying why:"
      echo "$out" | head -5
      failures=$((failures + 1))
    fi
  done
}

for f in "${gcc_flags[@]}"; do check g++ "$f"; done
for f in "${clang_flags[@]}"; do check clang++ "$f"; done

checked=$(( ${#units[@]} * (${#gcc_flags[@]} + ${#clang_flags[@]}) ))
echo "$((checked - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
