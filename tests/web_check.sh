#!/usr/bin/env bash
# The JavaScript module and the web page against the native program. Builds
# the module and the page (`cmake --workflow --preset web`, into build/web),
# the seeded corpus of tests/compare_builds.sh, and runs with node's test
# runner:
#   tests/web/plot.test.mjs    the page's pure helpers (web/plot.mjs):
#                              labels, ticks, the plot's geometry at the
#                              extremes of the double range;
#   tests/web/module.test.mjs  the npm package (build/web/web/npm), packed
#                              there and installed into a
#                              scratch project: report() and solve() against
#                              the program on the golden, edge and corpus
#                              inputs, its types and the README's snippet;
#                              under the machine's node and then under
#                              Debian's node 18 (build/node18);
#   tests/web/page.test.mjs    the page in Debian's chromium (headless,
#                              through playwright-core), served from
#                              127.0.0.1 and opened from the file system.
# The test tools are the ones tests/web/package-lock.json pins, installed by
# tests/install_deps.sh (npm ci in tests/web).
#
# usage: tests/web_check.sh [NATIVE_BUILD_DIR]   (default build/ci)
# Scratch files and the screenshots go to $EIGREPORT_WEB_WORK (default
# build/web-test); EIGREPORT_SCREENSHOT_DIR=web/screenshots writes the
# screenshots the README shows instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
for need in "node nodejs" "chromium chromium"; do
  read -r program package <<<"$need"
  command -v "$program" >/dev/null || {
    echo "web_check: needs $program (Debian: apt-get install $package)" >&2
    exit 1
  }
done
native_dir=$(cd "${1:-build/ci}" && pwd)
work=${EIGREPORT_WEB_WORK:-$root/build/web-test}
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ ! -d tests/web/node_modules/playwright-core ]; then
  echo "web_check: no test tools in tests/web/node_modules: run tests/install_deps.sh" >&2
  exit 1
fi

echo "-- the native program in $native_dir"
cmake --build "$native_dir" --target eigreport -j2 >/dev/null
echo "-- the module and the page: cmake --workflow --preset web"
cmake --workflow --preset web >"$work/web-build.log" 2>&1 ||
  { cat "$work/web-build.log"; exit 1; }

# The corpus, from its generator compiled on its own, as compare_builds.sh
# makes it.
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
g++ -std=c++20 -O2 -ffp-contract=off -I"$root/tests/support" \
  "$root/tests/corpus/corpus_gen.cpp" -o "$work/eigreport_corpus"
"$work/eigreport_corpus" "$work/corpus"

export EIGREPORT_PROGRAM=$native_dir/eigreport
export EIGREPORT_WEB_DIR=$root/build/web
export EIGREPORT_WEB_WORK=$work
export EIGREPORT_CORPUS=$work/corpus
node --test tests/web/plot.test.mjs tests/web/module.test.mjs tests/web/page.test.mjs

# The module again under Debian 12's own node 18, the oldest that the
# package's engines allows, unpacked by tests/install_deps.sh.
node18=$root/build/node18/node
if [ ! -x "$node18" ]; then
  echo "web_check: no Debian node 18 in build/node18: run tests/install_deps.sh" >&2
  exit 1
fi
echo "-- the module under Debian's node $("$node18" --version)"
"$node18" --test tests/web/module.test.mjs
