#!/usr/bin/env bash
# Cost of a whole run of the program against /bin/true, both started the
# same way from one shell loop with standard input from the same file, in
# alternating batches so that the machine's drifts hit both alike. Prints
# each batch pair's ratio and their median.
#
# usage: bench/whole_run.sh [PROGRAM] [INPUT] [BATCHES] [RUNS_PER_BATCH]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/eigreport}
input=${2:-examples/order30.txt}
batches=${3:-15}
runs=${4:-200}

batch() {  # prints the nanoseconds that $runs runs of $1 take
  local start end
  start=$(date +%s%N)
  for ((k = 0; k < runs; ++k)); do "$1" < "$input" > /dev/null; done
  end=$(date +%s%N)
  echo $((end - start))
}

ratios=()
for ((b = 1; b <= batches; ++b)); do
  t_true=$(batch /bin/true)
  t_prog=$(batch "$program")
  ratio=$(awk -v p="$t_prog" -v t="$t_true" 'BEGIN { printf "%.3f", p / t }')
  ratios+=("$ratio")
  printf 'batch %2d: /bin/true %7.1f us, %s %7.1f us, ratio %s\n' "$b" \
    "$(awk -v t="$t_true" -v r="$runs" 'BEGIN { print t / r / 1000 }')" \
    "$program" "$(awk -v t="$t_prog" -v r="$runs" 'BEGIN { print t / r / 1000 }')" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
        printf "median ratio to /bin/true over %d batch pairs: %.3f\n", NR, m }'
