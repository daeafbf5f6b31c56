#!/usr/bin/env bash
# Memory hygiene under valgrind's memcheck: no invalid read or write and no
# use of an uninitialised value, on runs of order 30 (report and JSON), on a
# run whose solve fails (the golden failing case: the iteration spends its
# step budget, and the program prints "? ERROR CODE" before its report and
# exits with 4), on rg failing on a NaN matrix of order 30, and on both fuzz
# corpora.
#
# The program is linked dynamically here: valgrind cannot replace the
# start-up code of a fully static C library, and reports false positives
# inside it.
#
#   tests/valgrind.sh             (EIGREPORT_VALGRIND_BUILD=<dir>, default
#                                  build/valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${EIGREPORT_VALGRIND_BUILD:-build/valgrind}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIGREPORT_TESTS=ON \
  -DEIGREPORT_STATIC=OFF -DEIGREPORT_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target eigreport fuzz_program_replay fuzz_rg_replay

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes
          --leak-check=no -q)
failed=0

# name, input file, text the output must hold, the program's exit status,
# then the program's arguments
run_program() {
  local name=$1 input=$2 expect=$3 want_status=$4
  shift 4
  local out status=0
  out=$("${memcheck[@]}" "$build/eigreport" "$@" <"$input") || status=$?
  if [ "$status" -ne "$want_status" ]; then
    echo "$name: memcheck or the program failed (status $status, expected $want_status)"
    failed=1
  elif ! grep -q -- "$expect" <<<"$out"; then
    echo "$name: output lacks \"$expect\""
    failed=1
  else
    echo "$name: clean"
  fi
}

run_replay() {
  local name=$1
  shift
  if "${memcheck[@]}" "$@" 2>"$build/replay.log"; then
    echo "$name: clean ($(tail -n 1 "$build/replay.log"))"
  else
    echo "$name: memcheck or the replay failed"
    grep -v '^replaying' "$build/replay.log" | head -n 60
    failed=1
  fi
}

run_program "order 30" examples/order30.txt "^E " 0
run_program "order 30, JSON" examples/order30.txt '^  {"re": ' 0 --format=json
run_program "failing solve" tests/golden/failure.in "^? ERROR CODE 4$" 4
run_replay "rg failing on NaN, order 30" "$build/fuzz/fuzz_rg_replay" \
  fuzz/corpus/rg/order30_all_nan
run_replay "program corpus" "$build/fuzz/fuzz_program_replay" \
  fuzz/corpus/program fuzz/regressions/program
run_replay "rg corpus" "$build/fuzz/fuzz_rg_replay" \
  fuzz/corpus/rg fuzz/regressions/rg

[ "$failed" -eq 0 ] && echo "valgrind: no invalid access, no uninitialised value"
exit "$failed"
