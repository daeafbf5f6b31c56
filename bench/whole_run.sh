#!/usr/bin/env bash
# Cost of a whole run of the program, the report and --format=json, against
# /bin/true, all started the same way from one shell loop with standard input
# from the same file, in alternating batches so that the machine's drifts
# hit all three alike. Prints each batch's times and ratios, then the
# medians: report and JSON runs against /bin/true, and the JSON run against
# the report run (whole runs, and net of the /bin/true start-up).
#
# usage: bench/whole_run.sh [PROGRAM] [INPUT] [BATCHES] [RUNS_PER_BATCH]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/dev/eigreport}
input=${2:-examples/order30.txt}
batches=${3:-15}
runs=${4:-200}

batch() {  # prints the nanoseconds that $runs runs of "$@" take
  local start end
  start=$(date +%s%N)
  for ((k = 0; k < runs; ++k)); do "$@" < "$input" > /dev/null; done
  end=$(date +%s%N)
  echo $((end - start))
}

us() { awk -v t="$1" -v r="$runs" 'BEGIN { printf "%7.1f", t / r / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() {
  printf '%s\n' "$@" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

report_ratios=() json_ratios=() json_to_report=() json_to_report_net=()
for ((b = 1; b <= batches; ++b)); do
  t_true=$(batch /bin/true)
  t_report=$(batch "$program")
  t_json=$(batch "$program" --format=json)
  report_ratios+=("$(ratio "$t_report" "$t_true")")
  json_ratios+=("$(ratio "$t_json" "$t_true")")
  json_to_report+=("$(ratio "$t_json" "$t_report")")
  json_to_report_net+=("$(ratio $((t_json - t_true)) $((t_report - t_true)))")
  printf 'batch %2d: /bin/true %s us, report %s us, json %s us, json/report %s\n' \
    "$b" "$(us "$t_true")" "$(us "$t_report")" "$(us "$t_json")" "${json_to_report[-1]}"
done
echo "$program on $input, $batches batches of $runs runs each, medians:"
echo "  report run / /bin/true:          $(median "${report_ratios[@]}")"
echo "  JSON run / /bin/true:            $(median "${json_ratios[@]}")"
echo "  JSON run / report run:           $(median "${json_to_report[@]}")"
echo "  the same, net of /bin/true:      $(median "${json_to_report_net[@]}")"
