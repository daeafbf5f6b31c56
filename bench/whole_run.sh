#!/usr/bin/env bash
# Cost of a whole run of the program, the report and --format=json, against
# a process that does nothing, all started the same way from one shell loop
# with standard input from the same file, in alternating batches so that the
# machine's drifts hit all three alike. The program is native, or the
# WebAssembly build run by node (a PROGRAM ending in .js), whose baseline is
# then `node -e 0` rather than /bin/true. Prints each batch's times and
# ratios, then the medians: report and JSON runs against the baseline, in
# wall time and in processor time (user and system, of every thread), the
# processor time beyond the baseline per run, and the JSON run against the
# report run.
#
# usage: bench/whole_run.sh [PROGRAM] [INPUT] [BATCHES] [RUNS_PER_BATCH]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/dev/eigreport}
input=${2:-examples/order30.txt}
batches=${3:-15}
runs=${4:-200}

if [[ $program == *.js ]]; then
  baseline=(node -e 0)
  run=(node "$program")
else
  baseline=(/bin/true)
  run=("$program")
fi

# The processor time of this shell's children so far, in microseconds:
# the second line of bash's `times`, user and system time. `times` runs in
# this shell (a pipe or $(...) would ask a subshell, which has no children).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
children_us() {
  awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%d", ((u[1] + s[1]) * 60 + u[2] + s[2]) * 1e6 }' "$times_file"
}

# batch COMMAND...: sets wall and cpu to the nanoseconds and microseconds
# that $runs runs of COMMAND take.
batch() {
  local start end cpu0
  times >"$times_file"
  cpu0=$(children_us)
  start=$(date +%s%N)
  for ((k = 0; k < runs; ++k)); do "$@" < "$input" > /dev/null; done
  end=$(date +%s%N)
  times >"$times_file"
  wall=$((end - start))
  cpu=$(($(children_us) - cpu0))
}

us() { awk -v t="$1" -v r="$runs" 'BEGIN { printf "%7.1f", t / r / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ms_per_run() { awk -v t="$1" -v r="$runs" 'BEGIN { printf "%.1f", t / r / 1000 }'; }
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

report_ratios=() json_ratios=() json_to_report=() json_to_report_net=()
report_cpu_ratios=() json_cpu_ratios=() report_cpu_extra=() json_cpu_extra=()
for ((b = 1; b <= batches; ++b)); do
  batch "${baseline[@]}"
  t_base=$wall c_base=$cpu
  batch "${run[@]}"
  t_report=$wall c_report=$cpu
  batch "${run[@]}" --format=json
  t_json=$wall c_json=$cpu
  report_ratios+=("$(ratio "$t_report" "$t_base")")
  json_ratios+=("$(ratio "$t_json" "$t_base")")
  json_to_report+=("$(ratio "$t_json" "$t_report")")
  json_to_report_net+=("$(ratio $((t_json - t_base)) $((t_report - t_base)))")
  report_cpu_ratios+=("$(ratio "$c_report" "$c_base")")
  json_cpu_ratios+=("$(ratio "$c_json" "$c_base")")
  report_cpu_extra+=("$(ms_per_run $((c_report - c_base)))")
  json_cpu_extra+=("$(ms_per_run $((c_json - c_base)))")
  printf 'batch %2d: %s %s us, report %s us, json %s us; processor time %s, %s, %s us\n' \
    "$b" "${baseline[*]}" "$(us "$t_base")" "$(us "$t_report")" "$(us "$t_json")" \
    "$(us $((c_base * 1000)))" "$(us $((c_report * 1000)))" "$(us $((c_json * 1000)))"
done
echo "$program on $input, $batches batches of $runs runs each, medians:"
echo "  report run / ${baseline[*]}:         $(median "${report_ratios[@]}") wall, $(median "${report_cpu_ratios[@]}") processor time"
echo "  JSON run / ${baseline[*]}:           $(median "${json_ratios[@]}") wall, $(median "${json_cpu_ratios[@]}") processor time"
echo "  processor time beyond ${baseline[*]}: report $(median "${report_cpu_extra[@]}") ms, JSON $(median "${json_cpu_extra[@]}") ms per run"
echo "  JSON run / report run:           $(median "${json_to_report[@]}")"
echo "  the same, net of ${baseline[*]}:      $(median "${json_to_report_net[@]}")"
