#!/usr/bin/env bash
# The compiler's floating-point options must not change the bits, with g++
# and with clang++:
# 1. Every unit that computes or formats numbers must refuse to compile
#    under options that drop IEEE semantics, whatever the build type, and
#    say why. (That they compile without them, the ordinary builds show.)
# 2. Contraction of a product and a sum into a fused multiply-add, which
#    no macro announces, must not happen whatever -ffp-contract says: the
#    library and the program, built without the project's build system at
#    -O2 -march=haswell (a processor with FMA) without -ffp-contract=off and
#    with -ffp-contract=fast, must either be refused or hold no FMA
#    instruction and print the reference program's bytes, as reports and as
#    JSON documents, for the seeded corpus, the golden inputs and the edge
#    inputs of tests/cross/inputs.
#
# usage: tests/refuse_non_ieee.sh [REFERENCE_PROGRAM]
# The reference program is by default a build of the same sources with the
# project's flags (-O2 -ffp-contract=off); run_all.sh passes build/ci's.
# Builds and outputs go to $EIGREPORT_CONTRACTION_DIR, by default
# build/contraction/ in the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."

# Units that do arithmetic, conversion or formatting: the solver and every
# driver unit but the process edge, the byte buffers, the command line, the
# diagnostics and the entry that runs them.
units=(eigen/*.cpp)
for f in driver/*.cpp; do
  case "$f" in
    driver/main.cpp | driver/program.cpp | driver/system_io.cpp | \
      driver/byte_stream.cpp | driver/command_line.cpp | \
      driver/diagnostics.cpp | driver/entry.cpp) ;;
    *) units+=("$f") ;;
  esac
done
includes=(-Ieigen -Idriver -Iinclude/eigreport)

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
echo "refusals: $((checked - failures)) passed, $failures failed"

# 2. Builds that leave contraction to the compiler. Each unit that computes
# turns it off first thing, so that no code of its own or of a header it
# includes comes before; the builds below show that this holds.
for unit in "${units[@]}"; do
  if ! grep -m 1 '^#include' "$unit" | grep -q '"contraction_off.h"'; then
    echo "FAIL: $unit does not include contraction_off.h before anything else"
    failures=$((failures + 1))
  fi
done

root=$PWD
work=${EIGREPORT_CONTRACTION_DIR:-$root/build/contraction}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# cross_build NAME CXX CXXFLAGS: the program and the batch runner, built
# with tests/cross/cross.mk as another build system would build them.
cross_build() {
  make -s -f tests/cross/cross.mk ROOT="$root" OUT="$work/$1" CXX="$2" \
    CXXFLAGS="$3" LDFLAGS= -j2 eigreport batch >"$work/$1.log" 2>&1
}

reference=${1:-}
if [ -z "$reference" ]; then
  echo "-- building the reference program: g++ -O2 -ffp-contract=off"
  cross_build reference g++ "-std=c++20 -O2 -ffp-contract=off" ||
    { cat "$work/reference.log"; exit 1; }
  reference=$work/reference/eigreport
fi

# The inputs: the generator is compiled on its own, with the project's flags.
inputs=$work/inputs
rm -rf "$inputs"
mkdir -p "$inputs"
g++ -std=c++20 -O2 -ffp-contract=off -Itests/support tests/corpus/corpus_gen.cpp \
  -o "$work/eigreport_corpus"
"$work/eigreport_corpus" "$inputs"
for f in tests/golden/*.in; do cp "$f" "$inputs/golden-$(basename "$f")"; done
for f in tests/cross/inputs/*.in; do cp "$f" "$inputs/edge-$(basename "$f")"; done
input_count=$(find "$inputs" -name '*.in' | wc -l)

# Each input as a report and as a JSON document: standard output to
# OUT/report/CASE and OUT/json/CASE, standard error and then the exit status
# to CASE.err (the record that the batch runner makes).
jobs() {
  local out=$1 input case
  mkdir -p "$out/report" "$out/json"
  for input in "$inputs"/*.in; do
    case=$(basename "$input" .in)
    printf '%s\t%s\n' "$input" "$out/report/$case"
    printf '%s\t%s\t--format=json\n' "$input" "$out/json/$case"
  done
}
sums() { (cd "$1" && find report json -type f -print0 | sort -z | xargs -0 md5sum); }

rm -rf "$work/out"
jobs "$work/out/reference" >"$work/reference.jobs"
while IFS=$'\t' read -r input result args; do
  status=0
  # shellcheck disable=SC2086
  "$reference" $args <"$input" >"$result" 2>"$result.err" || status=$?
  printf 'exit status %d\n' "$status" >>"$result.err"
done <"$work/reference.jobs"
sums "$work/out/reference" >"$work/out/reference.sums"

# The x86 fused multiply-adds: vfmadd..., vfmsub..., vfnmadd..., vfnmsub...,
# vfmaddsub..., vfmsubadd... (FMA3 and FMA4).
fma='\svfn?m(add|sub)[0-9a-z]*\s'
contraction_failures=0
variants=(  # name, compiler, flags
  "gcc-haswell g++ -O2 -march=haswell"
  "gcc-haswell-fast g++ -O2 -march=haswell -ffp-contract=fast"
  "clang-haswell clang++ -O2 -march=haswell"
  "clang-haswell-fast clang++ -O2 -march=haswell -ffp-contract=fast"
)
for line in "${variants[@]}"; do
  read -r name cxx flags <<<"$line"
  variant="$cxx $flags"
  if ! cross_build "$name" "$cxx" "-std=c++20 $flags"; then
    if grep -q "eigreport needs" "$work/$name.log"; then
      echo "$variant: refused"
    else
      echo "FAIL: $variant does not build:"
      tail -n 20 "$work/$name.log"
      contraction_failures=$((contraction_failures + 1))
    fi
    continue
  fi
  # Every object: the library's, the program's logic, the process edge.
  fused=()
  while IFS= read -r object; do
    count=$(objdump -d --no-show-raw-insn "$object" | grep -cE "$fma" || true)
    [ "$count" -eq 0 ] || fused+=("${object#"$work/$name/obj/"}: $count")
  done < <(find "$work/$name/obj" -name '*.o' | sort)
  jobs "$work/out/$name" >"$work/$name.jobs"
  "$work/$name/eigreport_batch" "$work/$name.jobs"
  sums "$work/out/$name" >"$work/out/$name.sums"
  differing=$(diff "$work/out/reference.sums" "$work/out/$name.sums" | grep '^>' || true)
  if [ ${#fused[@]} -eq 0 ] && [ -z "$differing" ]; then
    echo "$variant: no fused multiply-add; $((2 * input_count)) outputs as the reference's"
    continue
  fi
  contraction_failures=$((contraction_failures + 1))
  [ ${#fused[@]} -eq 0 ] ||
    echo "FAIL: $variant: fused multiply-adds in ${fused[*]}"
  [ -z "$differing" ] ||
    echo "FAIL: $variant: $(wc -l <<<"$differing") of $((2 * input_count)) outputs differ from the reference's, for instance:" \
      "$(head -n 3 <<<"$differing" | sed 's/^.* //')"
done

[ "$failures" -eq 0 ] && [ "$contraction_failures" -eq 0 ]
