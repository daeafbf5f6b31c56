#!/usr/bin/env bash
# Reports must be the same bytes on every architecture. Builds the program,
# and the unit tests that need no LAPACK, with Debian's cross compilers for
#   aarch64  ppc64el  s390x (big-endian)  riscv64  armhf  i686
# (statically linked, -O2 -ffp-contract=off, see tests/cross/cross.mk), runs
# them under qemu-user and compares every output byte for byte with the
# native build's on one corpus; on request (tests/platform_check.sh) also for
#   windows  x86_64 Windows, mingw-w64, run under wine
#   wasm     WebAssembly, emscripten, run under node
# whose program comes from the project's preset (cmake --workflow --preset
# windows or wasm), built as a packager builds it. The corpus:
#   - the seeded matrices of tests/corpus/corpus_gen.cpp (orders 1..30),
#   - every golden input (tests/golden/*.in), the failing solve among them,
#   - tests/cross/inputs/*.in: subnormal, huge and exactly tied values,
#     each input error (empty, order 0, order 31, incomplete, malformed),
#     and range_*.in: the matrices of tests/support/range_fixtures.h times
#     2^k (k from -1000 to 1000, written in the shortest decimals that read
#     back exactly) and matrices whose squares leave the double range.
# Standard output, standard error and the exit status are compared, for each
# output format the program has; so are the program's runs on a FILE operand
# (a golden input, a missing file, a directory), where only the text of the
# operating system's message may differ from the native one (it comes from
# the target's C library: glibc, msvcrt, musl). Also checks that the
# program's own objects hold no fused multiply-add (nor x87 arithmetic on
# i686), and that a 32-bit x86 compile without SSE2 arithmetic is refused.
# Any difference fails the run and names the architecture, the input and the
# first differing line.
#
# usage: tests/cross_check.sh [NATIVE_BUILD_DIR]
# NATIVE_BUILD_DIR holds the native program (default: built here with g++).
# Work files go to $EIGREPORT_CROSS_DIR, by default build/cross/ in the
# source tree (ignored by git); builds there are incremental.
# EIGREPORT_CROSS_ARCHS="aarch64 s390x" limits the run to some architectures
# (default: the six Linux ones; "windows wasm" for the other platforms);
# EIGREPORT_CROSS_UNIT=0 skips the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${EIGREPORT_CROSS_DIR:-$root/build/cross}
mkdir -p "$work"
work=$(cd "$work" && pwd)
unit=${EIGREPORT_CROSS_UNIT:-1}

# name, compiler triple, qemu-user program, flags the target needs.
# 32-bit x86 compilers default to x87 arithmetic, whose 80-bit intermediates
# would round differently: SSE2 gives plain double operations.
targets=(
  "aarch64 aarch64-linux-gnu qemu-aarch64"
  "ppc64el powerpc64le-linux-gnu qemu-ppc64le"
  "s390x s390x-linux-gnu qemu-s390x"
  "riscv64 riscv64-linux-gnu qemu-riscv64"
  "armhf arm-linux-gnueabihf qemu-arm"
  "i686 i686-linux-gnu qemu-i386 -msse2 -mfpmath=sse"
)
# The other platforms, run only on request. The triple names the compiler,
# and for Windows the objdump; mingw-w64's posix variant has the C++
# threads that GoogleTest uses.
other_targets=(
  "windows x86_64-w64-mingw32 wine"
  "wasm wasm32-emscripten node"
)
if [ -n "${EIGREPORT_CROSS_ARCHS:-}" ]; then
  selected=()
  for t in "${targets[@]}" "${other_targets[@]}"; do
    [[ " $EIGREPORT_CROSS_ARCHS " == *" ${t%% *} "* ]] && selected+=("$t")
  done
  targets=("${selected[@]}")
fi

# target_setup ARCH TRIPLE FLAGS: how ARCH is built and run. Sets compiler,
# exe (the programs' suffix), make_vars (cross.mk's variables), the
# program's preset (none for the Linux ones, built with cross.mk) and
# objdump (empty: no instruction check).
target_setup() {
  local arch=$1 triple=$2 flags=$3
  compiler=$triple-g++ exe= preset= objdump=$triple-objdump
  make_vars=("ARCH_FLAGS=$flags")
  case $arch in
    windows)
      compiler=$triple-g++-posix exe=.exe preset=windows
      make_vars=(EXE=.exe THREADS=)
      ;;
    wasm)
      # No instruction check: WebAssembly's f64 operations are one IEEE
      # operation each and it has no fused multiply-add. Exceptions on for
      # GoogleTest; memory that grows for the tests' allocations. The fast
      # instruction selector, as eigen/CMakeLists.txt sets it for
      # rg_left_right.cpp, where clang 14's default one crashes.
      compiler=em++ exe=.js preset=wasm objdump=
      make_vars=(EXE=.js THREADS= "ARCH_FLAGS=-fexceptions -mllvm -fast-isel"
        "LDFLAGS=-fexceptions -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1")
      ;;
  esac
}

# Instructions that must not appear in the program's own code: fused
# multiply-add (one rounding where the arithmetic has two), and on i686 x87
# arithmetic (80-bit intermediates). The armhf vmla/vmls family rounds the
# product before the sum, like two instructions, and stays allowed; so do
# loads and stores through x87 registers, exact, as the 32-bit x86 calling
# convention returns doubles in them.
forbidden() {
  case $1 in
    aarch64) printf '%s\n' '\bfn?m(add|sub)\b|\bfml[as]\b' ;;
    ppc64el) printf '%s\n' '\b(f|fn|xs|xsn|xv|xvn)m(add|sub)' ;;
    s390x) printf '%s\n' '\b(madb|msdb|maeb|mseb)r?\b|\b[vw]fn?m[as](db|sb)?\b' ;;
    riscv64) printf '%s\n' '\bfn?m(add|sub)\.[sd]\b' ;;
    armhf) printf '%s\n' '\bvfn?m[as]\b' ;;
    # fadds alone is let through: after fildll it is how g++ turns an
    # unsigned 64-bit integer into a double on i686 (adding 2^64 to a
    # negative int64, exact in the x87 format's 64-bit mantissa), as the
    # decimal parser's fast path and the fixed fields' range test do.
    i686) printf '%s\n' '\bvfn?m(add|sub)|\bf(add|sub|subr|mul|div|divr|sqrt)p?l?\b|\bf(sub|subr|mul|div|divr|sqrt)p?s\b' ;;
    windows) printf '%s\n' '\bvfn?m(add|sub)' ;;
  esac
}

# debian_package PROGRAM: the Debian package that brings PROGRAM.
debian_package() {
  case $1 in
    qemu-*) echo qemu-user ;;
    wine) echo wine ;;
    node) echo nodejs ;;
    em++) echo emscripten ;;
    x86_64-w64-mingw32-*) echo g++-mingw-w64-x86-64 ;;
    *-g++) echo "g++-${1%-g++}" ;;
    *) echo "$1" ;;
  esac
}
missing=()
for t in "${targets[@]}"; do
  read -r arch triple qemu flags <<<"$t"
  target_setup "$arch" "$triple" "$flags"
  for program in "$compiler" "$qemu"; do
    command -v "$program" >/dev/null ||
      missing+=("$program (Debian: apt-get install $(debian_package "$program"))")
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'cross_check: missing %s\n' "${missing[@]}" >&2
  echo "cross_check: tests/install_deps.sh installs them all" >&2
  exit 1
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
start_all=$(now)

build() {  # OUT CXX [VARIABLE=VALUE]... TARGETS...
  local out=$1 cxx=$2
  shift 2
  mkdir -p "$out"
  make -s -f "$root/tests/cross/cross.mk" -j2 ROOT="$root" OUT="$out" \
    CXX="$cxx" "$@" >"$out/build.log" 2>&1 ||
    { cat "$out/build.log"; echo "cross_check: build in $out failed" >&2; return 1; }
}

# Debian's emscripten runs its own JavaScript tools with the node on PATH,
# which finds their modules only here when it is not Debian's node.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# wine: its own prefix, made before the first comparison so that its
# creation messages stay out of every result, and no debugging output.
export WINEDEBUG=-all
if [[ " ${targets[*]} " == *" wine"* ]]; then
  export WINEPREFIX=$work/wine
  mkdir -p "$WINEPREFIX"
  # One wineserver for all runs, rather than one started for each and
  # gone a few seconds after it (it fails when one already serves the
  # prefix, which is as good); ended with the script.
  wineserver -p 2>/dev/null || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
fi

# The native program: the given build's, or one built here with g++.
if [ -n "${1:-}" ]; then
  native=$(cd "$1" && pwd)/eigreport
  [ -x "$native" ] || { echo "cross_check: no program $native" >&2; exit 1; }
else
  echo "-- building the native program with g++"
  build "$work/native" g++ eigreport
  native=$work/native/eigreport
fi

# The outputs compared: a name, then the program's arguments for it.
outputs=("text")
help=$("$native" --help </dev/null 2>&1 || true)
[[ $help == *--format* ]] && outputs+=("json --format=json")

# The corpus, one directory of inputs named after where they come from.
inputs=$work/inputs
rm -rf "$inputs"
mkdir -p "$inputs"
header_dirs=$(find tests -name '*.h' -printf '-I%h\n' | sort -u)
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -ffp-contract=off $header_dirs \
  tests/corpus/corpus_gen.cpp -o "$work/eigreport_corpus"
"$work/eigreport_corpus" "$inputs"
generated=$(find "$inputs" -name '*.in' | wc -l)
if [ "$generated" -lt 300 ]; then
  echo "cross_check: only $generated generated inputs" >&2
  exit 1
fi
for f in tests/golden/*.in; do cp "$f" "$inputs/golden-$(basename "$f")"; done
for f in tests/cross/inputs/*.in; do cp "$f" "$inputs/edge-$(basename "$f")"; done
input_files=("$inputs"/*.in)
direct_files=("$inputs"/golden-*.in "$inputs"/edge-*.in)
# Runs on a FILE operand (see run_each), named like inputs, though no such
# files exist.
file_cases=("$inputs/file-golden.in" "$inputs/file-missing.in" "$inputs/file-directory.in"
  "$inputs/file-unicode.in" "$inputs/file-unicode-missing.in")
# A file name beyond ASCII (and beyond any one ANSI code page of Windows),
# in UTF-8: one that is there, and one in a message.
unicode_name="$inputs/行列 été Ωmega.txt"
cp tests/golden/typical.in "$unicode_name"

# Results: DIR/OUTPUT/CASE gets standard output, DIR/OUTPUT/CASE.err
# standard error and then a line with the exit status.

# run_each DIR INPUTS COMMAND...: runs COMMAND once per input (the array
# named INPUTS) and output, each run a process of its own. A case named
# file-* is a FILE operand instead, with nothing on standard input: a golden
# input, a file that does not exist, a directory, and a golden input and a
# missing file whose names are not ASCII. Its diagnostic's last
# part, the operating system's message, is the text of the target's C
# library: it is replaced by "MESSAGE", so that only the rest is compared.
run_each() {
  local dir=$1 o name args input case status stdin
  local -n files=$2
  shift 2
  for o in "${outputs[@]}"; do
    read -r name args <<<"$o"
    mkdir -p "$dir/$name"
    for input in "${files[@]}"; do
      case=${input##*/}
      case=${case%.in}
      local -a operand=()
      stdin=$input
      case $case in
        file-golden) operand=("$root/tests/golden/typical.in") ;;
        file-missing) operand=("$inputs/no-such-file.in") ;;
        file-directory) operand=("$inputs") ;;
        file-unicode) operand=("$unicode_name") ;;
        file-unicode-missing) operand=("$inputs/無い ñame.in") ;;
      esac
      [ ${#operand[@]} -eq 0 ] || stdin=/dev/null
      status=0
      # shellcheck disable=SC2086
      "$@" $args "${operand[@]}" <"$stdin" >"$dir/$name/$case" 2>"$dir/$name/$case.err" ||
        status=$?
      if [ ${#operand[@]} -gt 0 ]; then
        sed -i -E 's/^(eigreport: cannot (open|read) .*): [^:]*$/\1: MESSAGE/' \
          "$dir/$name/$case.err"
      fi
      printf 'exit status %d\n' "$status" >>"$dir/$name/$case.err"
    done
  done
}

# run_batch DIR COMMAND...: every input and output in one process of
# eigreport_batch (COMMAND), which runs the program for each in turn.
run_batch() {
  local dir=$1 o name args input case arg
  shift
  for o in "${outputs[@]}"; do
    read -r name args <<<"$o"
    mkdir -p "$dir/$name"
    for input in "${input_files[@]}"; do
      case=${input##*/}
      printf '%s\t%s' "$input" "$dir/$name/${case%.in}"
      for arg in $args; do printf '\t%s' "$arg"; done
      printf '\n'
    done
  done >"$dir.jobs"
  "$@" "$dir.jobs"
}

echo "-- native: ${#input_files[@]} inputs ($generated generated), outputs: ${outputs[*]%% *}"
rm -rf "$work/out"
run_each "$work/out/native" input_files "$native"
run_each "$work/out/native" file_cases "$native"

# compare DIR INPUTS: the outputs in out/DIR against the native ones for
# every input of the array named INPUTS; prints each difference with its
# first differing lines and counts it in differences. Checksums find the
# files that differ in a few processes; diff then shows the first lines.
compare() {
  local dir=$1 o name input case file found=0
  local -n files=$2
  for o in "${outputs[@]}"; do
    name=${o%% *}
    for input in "${files[@]}"; do
      case=${input##*/}
      case=${case%.in}
      printf '%s\n%s\n' "$case" "$case.err"
    done >"$work/out/$dir.$name.expected"
    checksums "native/$name"
    checksums "$dir/$name"
    while read -r file; do
      differences=$((differences + 1))
      found=$((found + 1))
      case=${file%.err}
      [ "$found" -le 20 ] || continue
      echo "DIFFERENT: $dir, $name output, input $(input_source "$case"):" \
        "$([ "$file" = "$case" ] && echo "standard output" || echo "standard error or exit status")"
      first_difference "$work/out/native/$name/$file" "$work/out/$dir/$name/$file" "$dir"
    done < <(awk 'FILENAME == ARGV[1] { native[$2] = $1; next }
                  FILENAME == ARGV[2] { other[$2] = $1; next }
                  !($0 in native) || !($0 in other) || native[$0] != other[$0]' \
               "$work/out/native/$name.sums" "$work/out/$dir/$name.sums" \
               "$work/out/$dir.$name.expected")
  done
  if [ "$found" -gt 20 ]; then
    echo "DIFFERENT: $dir: $((found - 20)) more differences not shown"
  fi
}

# first_difference NATIVE OTHER NAME: the first line where the two differ.
first_difference() {
  if [ ! -f "$2" ]; then
    echo "    no result from $3"
    return
  fi
  awk -v other="$2" -v name="$3" '
    { if ((getline line < other) <= 0) line = "(no such line)"
      if (line != $0) {
        printf "    line %d:\n    native: %s\n    %s: %s\n", NR, $0, name, line
        found = 1; exit
      } }
    END { if (!found && (getline line < other) > 0)
            printf "    line %d:\n    native: (no such line)\n    %s: %s\n", NR + 1, name, line }' "$1"
}

# checksums DIR: out/DIR.sums lists the checksum of every file in out/DIR.
checksums() {
  (cd "$work/out/$1" && find . -maxdepth 1 -type f -printf '%f\0' |
    xargs -0 -r md5sum) >"$work/out/$1.sums"
}

# The source file of a corpus case, for the messages.
input_source() {
  case $1 in
    golden-*) echo "tests/golden/${1#golden-}.in" ;;
    edge-*) echo "tests/cross/inputs/${1#edge-}.in" ;;
    file-*) echo "FILE operand ($1)" ;;
    *) echo "$1.in (eigreport_corpus $inputs)" ;;
  esac
}

# check_objects ARCH: no forbidden instruction in the program's code.
check_objects() {
  local arch=$1 objects hits
  [ -n "$objdump" ] || return 0
  objects=$(find "$work/$arch/obj" -name '*.o' -not -path '*/obj/tests/*' \
    -not -name 'gtest*')
  # shellcheck disable=SC2086
  hits=$("$objdump" -d --no-show-raw-insn $objects |
    grep -E "$(forbidden "$arch")" || true)
  if [ -n "$hits" ]; then
    echo "FORBIDDEN INSTRUCTIONS: $arch program objects:"
    echo "$hits" | head -n 10 | sed 's/^/    /'
    return 1
  fi
}

# test_arch ARCH RUNNER PROGRAM: everything that runs the builds of ARCH,
# each under RUNNER (qemu-user, wine, node); writes out/ARCH.summary and
# out/ARCH.failures (the count of failed checks).
test_arch() {
  local arch=$1 qemu=$2 program=$3 failed=0 t1 unit_result unit_time t2
  differences=0
  check_objects "$arch" || failed=$((failed + 1))

  t1=$(now)
  unit_result="not run"
  if [ "$unit" = 1 ]; then
    # The edge-value sweep (every order, every placement of infinities,
    # NaNs and subnormals) takes minutes under emulation; the corpus
    # compares those values' reports instead. The order-1000 regression
    # pins would take minutes too (the order-300 ones take 5 s on
    # aarch64), and the others run on one thread only here: the threaded
    # solves are checked natively. These architectures offer the scalar
    # path alone, so the path sweep over orders 1 to 70 would only compare
    # hqr with hqr2 (40 s on s390x), which the corpus of orders 1 to 30
    # does too.
    local binary name passed=0
    unit_result=
    for binary in "$work/$arch"/unit/*"$exe"; do
      name=${binary##*/}
      name=${name%"$exe"}
      if EIGREPORT_PINS_ONE_THREAD=1 "$qemu" "$binary" --gtest_brief=1 \
        --gtest_filter='-EdgeValues/*:*/ReorderPinsLarge.Order1000/*:StepPaths.EveryOrderAndLeadingDimension' \
        >"$work/$arch/$name.log" 2>&1; then
        passed=$((passed + $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$work/$arch/$name.log")))
      else
        failed=$((failed + 1))
        unit_result="$unit_result $name FAILED;"
        echo "UNIT TESTS FAILED on $arch: $name"
        tail -n 30 "$work/$arch/$name.log" | sed 's/^/    /'
      fi
    done
    unit_result="$unit_result $passed passed"
  fi
  unit_time=$(elapsed "$t1")

  # The whole corpus through the batch runner, then the program itself,
  # one process per run, on the golden and edge inputs and on FILE
  # operands.
  t2=$(now)
  if run_batch "$work/out/$arch" "$qemu" "$work/$arch/eigreport_batch$exe"; then
    compare "$arch" input_files
  else
    differences=$((differences + 1))
    echo "FAILED: the batch runner on $arch"
  fi
  run_each "$work/out/$arch-program" direct_files "$qemu" "$program"
  run_each "$work/out/$arch-program" file_cases "$qemu" "$program"
  compare "$arch-program" direct_files
  compare "$arch-program" file_cases
  [ "$differences" -eq 0 ] || failed=$((failed + 1))
  echo "$arch: $differences differences; unit tests: $unit_result; unit ${unit_time}s, corpus $(elapsed "$t2")s" \
    >"$work/out/$arch.summary"
  echo "$failed" >"$work/out/$arch.failures"
}

# Each architecture's tests run in the background while the next one
# builds: the build keeps both cores busy, the emulator one.
failures=0
summary=()
tested=()
pending=
for t in "${targets[@]}"; do
  read -r arch triple qemu flags <<<"$t"
  target_setup "$arch" "$triple" "$flags"
  t0=$(now)
  what=(batch)
  [ "$unit" = 1 ] && what+=(unit)
  program=$work/$arch/eigreport$exe
  if [ -n "$preset" ]; then
    # The program as the preset builds it; the rest with cross.mk.
    echo "-- $arch: cmake --workflow --preset $preset"
    mkdir -p "$work/$arch"
    if ! cmake --workflow --preset "$preset" >"$work/$arch/preset.log" 2>&1; then
      cat "$work/$arch/preset.log"
      failures=$((failures + 1))
      summary+=("$arch: the preset's build failed")
      continue
    fi
    program=$root/build/$preset/eigreport$exe
  else
    what+=(eigreport)
  fi
  echo "-- $arch: building with $compiler ${flags}"
  if ! build "$work/$arch" "$compiler" "${make_vars[@]}" "${what[@]}"; then
    failures=$((failures + 1))
    summary+=("$arch: build failed")
    continue
  fi
  summary+=("$arch: built in $(elapsed "$t0")s")
  [ -z "$pending" ] || wait "$pending" || true
  echo "-- $arch: testing"
  test_arch "$arch" "$qemu" "$program" >"$work/out/$arch.log" 2>&1 &
  pending=$!
  tested+=("$arch")
done
wait
for arch in "${tested[@]}"; do
  cat "$work/out/$arch.log"
  if [ -f "$work/out/$arch.summary" ] && [ -f "$work/out/$arch.failures" ]; then
    summary+=("$(cat "$work/out/$arch.summary")")
    failures=$((failures + $(cat "$work/out/$arch.failures")))
  else
    summary+=("$arch: the tests stopped early")
    failures=$((failures + 1))
  fi
done

# A 32-bit x86 compile that keeps x87 arithmetic must be refused, and say
# why: the solver's header asserts plain double evaluation.
if [[ " ${targets[*]} " == *" i686-linux-gnu "* ]]; then
  header=$(grep -rl --include='*.h' 'FLT_EVAL_METHOD' eigen include src \
    2>/dev/null | head -n 1 || true)
  if [ -z "$header" ]; then
    echo "FAILED: no header of the solver asserts FLT_EVAL_METHOD"
    failures=$((failures + 1))
  elif i686-linux-gnu-g++ -std=c++20 -fsyntax-only -mfpmath=387 -x c++ \
    -include "$header" /dev/null >"$work/x87.log" 2>&1; then
    echo "FAILED: an i686 compile with x87 arithmetic was not refused"
    failures=$((failures + 1))
  elif ! grep -q -- '-mfpmath=sse' "$work/x87.log"; then
    echo "FAILED: the refusal of x87 arithmetic does not say what to do:"
    sed 's/^/    /' "$work/x87.log"
    failures=$((failures + 1))
  else
    summary+=("i686 with x87 arithmetic: refused at compile time")
  fi
fi

printf '%s\n' "${summary[@]}"
echo "cross_check: ${#input_files[@]} inputs x ${#outputs[@]} outputs on ${#targets[@]} architectures" \
  "(${#direct_files[@]} of them also as separate runs of the program, and ${#file_cases[@]} FILE operands)," \
  "$(elapsed "$start_all")s in all"
[ "$failures" -eq 0 ]
