#!/usr/bin/env bash
# LAPACK's own tester of the nonsymmetric eigenvalue driver (xeigtstd from
# Debian's liblapack-test, its DEV path: 21 matrix types, seven test
# ratios against the threshold 20, and the error exits) with
# libeigreport-lapack preloaded, on two inputs: the DEV block of the shipped
# ded.in (orders 0 1 2 3 5 10 20), and orders 4 7 16 30 with another seed.
# First, once, the loader's bindings must show dgeev_ bound to the preloaded
# library; last, the same inputs without it, as the control.
# Usage: tests/lapack/lapack_tester.sh LIBRARY   (libeigreport-lapack.so)
set -euo pipefail

library=$(readlink -f "${1:?usage: lapack_tester.sh LIBRARY}")
lapack_dir=/usr/lib/$(gcc -print-multiarch)/lapack
tester=$lapack_dir/xeigtstd
[[ -x $tester ]] || { echo "lapack_tester: no $tester (Debian: apt-get install liblapack-test)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "lapack_tester: FAILED: $*" >&2; exit 1; }

# The DEV block: from the line that starts with DEV to the one that asks for
# the matrix types (DEV 21), inclusive.
sed -n '/^DEV /,/^DEV 21/p' "$lapack_dir/ded.in" >"$scratch/shipped.in"
[[ $(wc -l <"$scratch/shipped.in") -ge 9 ]] || fail "no DEV block in $lapack_dir/ded.in"
# The same block with other orders and another seed: its lines 2, 3 and 8
# hold the number of orders, the orders and the seed.
awk 'NR == 2 { print "4                 Number of matrix dimensions"; next }
     NR == 3 { print "4 7 16 30         Matrix dimensions"; next }
     NR == 8 { print "1234 5678 910 1113 Seed for random number generator"; next }
     { print }' "$scratch/shipped.in" >"$scratch/orders.in"
sed -n 8p "$scratch/shipped.in" | grep -qE '^[0-9]+ [0-9]+ [0-9]+ [0-9]+ +Seed' ||
  fail "line 8 of the DEV block is not the seed: $(sed -n 8p "$scratch/shipped.in")"

# run NAME INPUT [PRELOAD]: the tester's output must say that the error
# exits passed and that every test passed the threshold, and hold no line
# that reports a failure or a test ratio (the tester prints one line per
# ratio over the threshold: "N=  20, IWK= 1, seed=..., type  9, test( 2)= ...").
failed_runs=()
run() {
  local name=$1${3:+ (preloaded)} input=$2 out=$scratch/$1.out status=0
  (cd "$scratch" && ${3:+env LD_PRELOAD="$3"} "$tester" <"$input") >"$out" 2>&1 || status=$?
  local all
  if ((status != 0)); then
    tail -n 40 "$out" >&2
    echo "lapack_tester: $name: xeigtstd exited with $status" >&2
  elif grep -iE 'fail|test\( *[0-9]+\) *=' "$out" >"$scratch/failures"; then
    head -n 40 "$scratch/failures" >&2
    echo "lapack_tester: $name: $(wc -l <"$scratch/failures") failure lines" >&2
  elif ! grep -qE '^ DGEEV passed the tests of the error exits' "$out"; then
    cat "$out" >&2
    echo "lapack_tester: $name: the error exits did not pass" >&2
  elif ! all=$(grep -E '^ All tests for DEV passed the threshold' "$out"); then
    cat "$out" >&2
    echo "lapack_tester: $name: not every test passed the threshold" >&2
  else
    echo "lapack_tester: $name: ${all# }"
    return 0
  fi
  failed_runs+=("$name")
}

LD_DEBUG=bindings LD_PRELOAD=$library "$tester" <"$scratch/shipped.in" \
  >/dev/null 2>"$scratch/bindings.log" || fail "xeigtstd with LD_DEBUG=bindings"
grep -E "binding file .* to $library(\.[0-9.]*)?.*: normal symbol .dgeev_'" "$scratch/bindings.log" |
  head -n 1 | grep -q . || {
  grep "dgeev_" "$scratch/bindings.log" >&2
  fail "dgeev_ does not bind to $library"
}
! grep -E "binding file .* to .*liblapack[^ ]*: normal symbol .dgeev_'" "$scratch/bindings.log" | grep -q . ||
  fail "dgeev_ also binds to LAPACK's"
echo "lapack_tester: dgeev_ binds to $(basename "$library")"

run shipped "$scratch/shipped.in" "$library"
run orders "$scratch/orders.in" "$library"
run shipped.control "$scratch/shipped.in"
run orders.control "$scratch/orders.in"
((${#failed_runs[@]} == 0)) || fail "${failed_runs[*]}"
echo "lapack_tester: all passed"
