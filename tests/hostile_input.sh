#!/usr/bin/env bash
# Hostile input at the program's edge, with multi-megabyte inputs the unit
# tests do not build: each case must end with its defined outcome (standard
# output, a diagnostic or not, exit status), and the maximum resident memory
# of every run, measured with /usr/bin/time, must stay within a small
# constant of a run on the smallest input, whatever the input's size.
#
#   tests/hostile_input.sh <path to the eigreport program>
set -euo pipefail

program=${1:?usage: hostile_input.sh <program>}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }

# The resident memory a run may take beyond the smallest run: the program's
# buffers are fixed (a 64 KiB input buffer, two 64 KiB output buffers, the
# arrays of order 30); everything input-sized must stay out of memory.
slack_kib=512

work=$(mktemp -d /tmp/eigreport-hostile-XXXXXX)
trap 'rm -rf "$work"' EXIT

mib() { head -c "$(($1 * 1024 * 1024))" /dev/zero; }

# The inputs, one file each.
make_inputs() {
  printf '1\n5\n' >"$work/smallest"
  { echo 30; for i in $(seq 30); do seq -s ' ' "$i" $((i + 29)); done; } >"$work/order_30"
  : >"$work/empty"
  printf '\n\n  \n\t\n\r\n' >"$work/blank_lines"
  mib 64 | tr '\0' '\n' >"$work/64_MiB_of_line_ends"
  { mib 64 | tr '\0' ' '; printf '\n1\n5\n'; } >"$work/64_MiB_of_blanks_then_a_matrix"
  { printf '1 '; mib 8 | tr '\0' 'x'; printf '\n5\n'; } >"$work/8_MiB_line_after_the_order"
  { printf '1\n'; mib 8 | tr '\0' '0'; printf '5\n'; } >"$work/8_MiB_number_of_leading_zeros"
  { printf '1\n0.'; mib 8 | tr '\0' '0'; printf '5e8388609\n'; } >"$work/8_MiB_number_of_fraction_zeros"
  { printf '1\n'; mib 1 | tr '\0' '7'; printf 'x\n'; } >"$work/1_MiB_token"
  { printf '1\n5\n'; for _ in $(seq 100000); do printf '1.5 '; done; } >"$work/100000_values_after_the_matrix"
  { printf '1\n5\n'; mib 64 | tr '\0' '9'; } >"$work/64_MiB_after_the_matrix"
  mib 1 >"$work/1_MiB_of_NUL_bytes"
  printf '1\n\0\n' >"$work/NUL_byte_as_element"
  printf '2\n1 2\n3\0 4\n' >"$work/NUL_byte_after_a_value"
  printf '\x01\x7f\xfe\xff\n' >"$work/binary_bytes"
  printf '2147483648\n' >"$work/order_2147483648"
  printf -- '-2147483649\n' >"$work/order_-2147483649"
  printf '99999999999999999999\n' >"$work/order_99999999999999999999"
  { mib 4 | tr '\0' '9'; printf '\n'; } >"$work/order_of_4_MiB_digits"
  printf '+\n' >"$work/order_a_sign_alone"
  printf '1\n-\n' >"$work/element_a_sign_alone"
  printf '1\nE\n' >"$work/element_a_lone_exponent_letter"
  printf '1\n1d\n' >"$work/element_an_exponent_without_digits"
}

# case, expected exit status, expected standard output (a file, "-" for
# none, "+" for any), whether a diagnostic is expected on standard error
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  local status=0
  /usr/bin/time -f '%M' -o "$work/rss" "$program" <"$work/$name" \
    >"$work/out" 2>"$work/err" || status=$?
  local rss
  rss=$(tail -n 1 "$work/rss")
  local size
  size=$(stat -c %s "$work/$name")
  printf '%-40s %10d bytes  exit %d  max RSS %6d KiB\n' "$name" "$size" "$status" "$rss"
  local ok=1
  [ "$status" -eq "$want_status" ] || { echo "  exit status $status, expected $want_status"; ok=0; }
  if [ "$want_out" = "-" ]; then
    [ ! -s "$work/out" ] || { echo "  unexpected standard output"; ok=0; }
  elif [ "$want_out" = "+" ]; then
    [ -s "$work/out" ] || { echo "  no standard output"; ok=0; }
  else
    cmp -s "$work/out" "$want_out" || { echo "  standard output differs"; head -c 300 "$work/out"; ok=0; }
  fi
  if [ "$want_err" = yes ]; then
    [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "  expected a one-line diagnostic"; ok=0; }
    printf '  %s\n' "$(head -c 160 "$work/err")"
  else
    [ ! -s "$work/err" ] || { echo "  unexpected standard error"; head -c 160 "$work/err"; ok=0; }
  fi
  if [ "$rss" -gt $((base_rss + slack_kib)) ]; then
    echo "  memory grew with the input: $rss KiB against $base_rss KiB"
    ok=0
  fi
  [ "$ok" -eq 1 ] || failed=1
}

make_inputs
printf 'Incomplete input file\n' >"$work/incomplete"
printf 'N must be positive\n' >"$work/not_positive"
"$program" <"$work/smallest" >"$work/report_of_5"

# The reference: the largest of a few runs on the smallest input.
base_rss=0
for _ in 1 2 3; do
  /usr/bin/time -f '%M' -o "$work/rss" "$program" <"$work/smallest" >/dev/null
  r=$(tail -n 1 "$work/rss")
  [ "$r" -gt "$base_rss" ] && base_rss=$r
done
echo "smallest input: max RSS $base_rss KiB; allowed: $((base_rss + slack_kib)) KiB"

failed=0
check smallest 0 "$work/report_of_5" no
check order_30 0 + no
check empty 1 "$work/incomplete" no
check blank_lines 1 "$work/incomplete" no
check 64_MiB_of_line_ends 1 "$work/incomplete" no
check 64_MiB_of_blanks_then_a_matrix 0 "$work/report_of_5" no
check 8_MiB_line_after_the_order 0 "$work/report_of_5" no
check 8_MiB_number_of_leading_zeros 2 - yes
check 8_MiB_number_of_fraction_zeros 2 - yes
check 1_MiB_token 2 - yes
check 100000_values_after_the_matrix 0 "$work/report_of_5" no
check 64_MiB_after_the_matrix 0 "$work/report_of_5" no
check 1_MiB_of_NUL_bytes 2 - yes
check NUL_byte_as_element 2 - yes
check NUL_byte_after_a_value 2 - yes
check binary_bytes 2 - yes
check order_2147483648 2 - yes
check order_-2147483649 2 - yes
check order_99999999999999999999 2 - yes
check order_of_4_MiB_digits 2 - yes
check order_a_sign_alone 2 - yes
check element_a_sign_alone 2 - yes
check element_a_lone_exponent_letter 2 - yes
check element_an_exponent_without_digits 2 - yes

# Endless input that cannot be a number: NUL bytes, as standard input and
# as the FILE operand, and digits without end. The program gives the value
# up at once, with a one-line diagnostic and status 2, in the memory of the
# smallest run.
set +o pipefail
endless() {
  local name=$1
  shift
  local status=0 rss
  rm -f "$work/rss"
  "$@" 2>"$work/err" >"$work/out" || status=$?
  rss=$(tail -n 1 "$work/rss" 2>/dev/null || echo 999999)
  printf '%-40s %16s  exit %d  max RSS %6d KiB\n' "$name" endless "$status" "$rss"
  printf '  %s\n' "$(head -c 160 "$work/err")"
  if [ "$status" -ne 2 ] || [ -s "$work/out" ] || [ "$(wc -l <"$work/err")" -ne 1 ] ||
    [ "$rss" -gt $((base_rss + slack_kib)) ]; then
    echo "  expected exit status 2, one diagnostic line and bounded memory"
    failed=1
  fi
}
endless endless_NUL_bytes_on_standard_input \
  timeout 10 /usr/bin/time -f '%M' -o "$work/rss" "$program" </dev/zero
endless endless_NUL_bytes_as_the_file \
  timeout 10 /usr/bin/time -f '%M' -o "$work/rss" "$program" /dev/zero
endless endless_digits_as_an_element bash -c \
  "{ printf '1\\n'; yes 9 | tr -d '\\n'; } | timeout 10 /usr/bin/time -f '%M' -o '$work/rss' '$program'"

# An endless stream after the matrix: the program stops reading when it has
# the matrix, so it ends (the writer then gets SIGPIPE).
if ! out=$( { printf '1\n5\n'; yes 1.5; } | timeout 10 "$program"); then
  echo "endless stream after the matrix: no report"
  failed=1
elif [ "$out" != "$(cat "$work/report_of_5")" ]; then
  echo "endless stream after the matrix: report differs"
  failed=1
else
  echo "endless stream after the matrix          ended with the report"
fi
set -o pipefail

[ "$failed" -eq 0 ] && echo "hostile input: every case as defined, memory bounded"
exit "$failed"
