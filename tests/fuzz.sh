#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets with clang (the fuzz
# preset), then runs each one for a fixed time with a fixed seed on a copy
# of its seed corpus and of its committed regression inputs, so the
# repository is never modified. Fails on any finding; the input that
# triggered it is left in the work directory, to be committed under
# fuzz/regressions/<target>/ once understood.
#
#   tests/fuzz.sh [seconds per target]     (default 60)
#   EIGREPORT_FUZZ_BUILD=<dir>  build directory (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${EIGREPORT_FUZZ_BUILD:-build/fuzz}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target fuzz_program fuzz_rg

work=$(mktemp -d /tmp/eigreport-fuzz-XXXXXX)
status=0
for target in program rg; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp fuzz/corpus/$target/* "$work/$target/corpus/"
  find fuzz/regressions/$target -type f ! -name '.*' -exec cp {} "$work/$target/corpus/" \;
  echo "== fuzz_$target: ${seconds}s, seed 1"
  # -timeout: one input running for 10 s counts as a hang;
  # -rss_limit_mb: memory growing without bound counts as a finding.
  if ! "$build/fuzz/fuzz_$target" -seed=1 -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/corpus" >"$work/$target/log" 2>&1; then
    status=1
    tail -n 60 "$work/$target/log"
    echo "fuzz_$target: finding saved in $work/$target/artifacts/"
    ls -l "$work/$target/artifacts/"
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' \
    "$work/$target/log" || true
done

if [ "$status" -eq 0 ]; then
  rm -rf "$work"
  echo "fuzzing: no finding"
fi
exit "$status"
