#!/usr/bin/env bash
# rg against dgeev from reference LAPACK and from OpenBLAS on one thread, at
# orders 30 to 2000, with and without eigenvectors (eigreport_bench
# --openblas), and rg and OpenBLAS on two threads by the wall clock, with
# rg's speed-up from one thread to two (--threads). OpenBLAS is Debian's libopenblas0-pthread, fetched with
# apt-get download and unpacked with dpkg-deb -x into BUILD_DIR/openblas on
# the first run: nothing is installed, and the machine's LAPACK alternative
# stays as it is. Further arguments go to eigreport_bench (--rounds,
# --seconds, --orders ...).
#
# usage: bench/vs_openblas.sh [BUILD_DIR [BENCH_ARGUMENTS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
shift || true
dir=$build/openblas
lib=$(find "$dir" -name libopenblas.so.0 -path '*openblas-pthread*' 2>/dev/null | head -n 1 || true)
if [ -z "$lib" ]; then
  mkdir -p "$dir"
  (cd "$dir" && apt-get download libopenblas0-pthread)
  dpkg-deb -x "$dir"/libopenblas0-pthread_*.deb "$dir"
  lib=$(find "$dir" -name libopenblas.so.0 -path '*openblas-pthread*' | head -n 1)
fi
echo "OpenBLAS: $(basename "$dir"/libopenblas0-pthread_*.deb)"
echo "load: $(cut -d ' ' -f 1-3 /proc/loadavg)"
exec "$build/bench/eigreport_bench" --openblas "$lib" --threads \
  --orders 30,100,200,500,1000,2000 --rounds 3 "$@"
