#!/usr/bin/env bash
# Installs a built tree the ways a user would and checks each result:
#  0. the README's Quick start and Install lines, word for word, on a copy
#     of the source tree, then eigreport --version and man -w eigreport as
#     a user's shell finds them;
#  1. cmake --install into a scratch prefix, then a separate project built
#     against it with find_package(eigreport) and run, the same program
#     built with pkg-config --cflags --libs eigreport; and a parent project
#     that adds the source tree with add_subdirectory beside a library of
#     its own named eigen, built and run;
#  2. cpack -G DEB: the packages checked with lintian (any error fails, and
#     so does a hardening tag at any level; warnings are listed), the
#     library in the multiarch directory, the program package unpacked with
#     dpkg -x and run on every golden input;
#  3. the manual page linted (mandoc, else groff) and rendered by man.
# Usage: tests/install_check.sh BUILD_DIR   (a configured and built tree)
# Writes only below a temporary directory, removed on exit.
set -euo pipefail

build=$(cd "${1:?usage: install_check.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "install_check: FAILED: $*" >&2
  exit 1
}
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

version=$(cache_value CMAKE_PROJECT_VERSION)
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
matrix=$'2\n1 2\n3 4\n'

# 0. The README's Quick start and Install lines, as it writes them, from a
# fresh copy of the tree: the Quick start's packages must be installed (the
# line itself would need root), the rest runs as written; then the program
# and its manual page are found as the user's shell finds them, in the shell
# that ran the Install lines and in a new login shell.
quick_start=$(grep -m1 '^sudo apt-get install -y .* --preset program && ' "$source_dir/README.md") ||
  fail "the README's Quick start line is gone"
readme_install_lines=('cmake --install build/program --prefix "$HOME/.local"'
  'export PATH="$HOME/.local/bin:$PATH"')
for line in "${readme_install_lines[@]}"; do
  grep -qxF -- "$line" "$source_dir/README.md" ||
    fail "the README's Install section no longer says: $line"
done
quick_packages=${quick_start#sudo apt-get install -y }
for p in ${quick_packages%% && *}; do
  dpkg -s "$p" >/dev/null 2>&1 || fail "the Quick start's package $p is not installed"
done
mkdir "$scratch/tree" "$scratch/home"
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . |
  tar -C "$scratch/tree" -xf -
(cd "$scratch/tree" && eval "${quick_start#* && }") >"$scratch/quick.log" 2>&1 ||
  { tail -n 30 "$scratch/quick.log" >&2; fail "the README's Quick start"; }
grep -qx "E        -0.3722813233         0.0000000000     6.48" "$scratch/quick.log" ||
  fail "the README's Quick start does not print the report"
# A user's environment: Debian's default PATH and a home with Debian's
# ~/.profile, nothing of this shell.
user_env=(env -i HOME="$scratch/home" USER="$(id -un)" TERM=dumb
  PATH=/usr/local/bin:/usr/bin:/bin)
[[ -f /etc/skel/.profile ]] && cp /etc/skel/.profile "$scratch/home/"
found_by_user='eigreport --version && man -w eigreport'
(cd "$scratch/tree" && "${user_env[@]}" bash --noprofile --norc -c \
  "set -e; ${readme_install_lines[0]}; ${readme_install_lines[1]}; $found_by_user") \
  >"$scratch/readme.log" 2>&1 ||
  { tail -n 30 "$scratch/readme.log" >&2; fail "the README's install sequence, then $found_by_user"; }
grep -qx "eigreport $version" "$scratch/readme.log" ||
  fail "after the README's install, eigreport --version does not say eigreport $version"
if [[ -f /etc/skel/.profile ]]; then
  "${user_env[@]}" bash -l -c "$found_by_user" >"$scratch/login.log" 2>&1 ||
    { cat "$scratch/login.log" >&2; fail "a new login shell does not find eigreport and its manual page"; }
fi
home_prefix=$scratch/home/.local
for f in bin/eigreport share/man/man1/eigreport.1.gz \
  share/eigreport/eigreport.schema.json include/eigreport/eigen.h; do
  [[ -e $home_prefix/$f ]] || fail "the README's install sequence did not install $f"
done
[[ -n $(find "$home_prefix/lib" -name libeigreport-eigen.a) ]] ||
  fail "the README's install sequence did not install the library"
echo "install_check: the README's Quick start and install, eigreport and man -w eigreport found: ok"

# 1. cmake --install and a consumer project.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install"; }
for f in bin/eigreport share/eigreport/eigreport.schema.json \
  include/eigreport/eigen.h include/eigreport/eigensystem.h \
  include/eigreport/balance.h include/eigreport/ieee754.h; do
  [[ -e $prefix/$f ]] || fail "cmake --install did not put $f in place"
done
[[ -e $prefix/share/man/man1/eigreport.1.gz || -e $prefix/share/man/man1/eigreport.1 ]] ||
  fail "cmake --install did not put the manual page in place"
# Nothing installs a bare header name.
bare=$(find "$prefix/include" -maxdepth 1 -type f)
[[ -z $bare ]] || fail "headers outside include/eigreport/: $bare"
# The library directory depends on the configured prefix (lib, or a
# multiarch directory below /usr).
for f in libeigreport-eigen.a eigreportConfig.cmake eigreportConfigVersion.cmake; do
  [[ -n $(find "$prefix" -name "$f") ]] || fail "cmake --install did not install $f"
done
installed_report=$(printf '%s' "$matrix" | "$prefix/bin/eigreport") ||
  fail "the installed program exited with $?"
# The Python package, where it was built: importable from the directory it
# installs to, with nothing else on the path.
python_dir=$(cache_value EIGREPORT_PYTHON_INSTALL_DIR)
python_ok() {  # DIR: eigreport imports from DIR and solves the 2 x 2 matrix
  PYTHONPATH=$1 /usr/bin/python3 -c '
import eigreport, numpy as np
w = eigreport.eigvals(np.array([[1.0, 2.0], [3.0, 4.0]]))
assert eigreport.__file__.startswith(__import__("sys").argv[1]), eigreport.__file__
print(w)' "$1" >/dev/null
}
if [[ $(cache_value EIGREPORT_PYTHON) == ON ]]; then
  python_ok "$prefix/$python_dir" || fail "the installed Python package does not import"
  echo "install_check: cmake --install, Python package: ok"
fi

# The consumer is built with the compiler and flags of the library's build,
# so a sanitizer build links too.
cmake -S "$source_dir/tests/consumer" -B "$scratch/consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" \
  -DCMAKE_CXX_FLAGS="$(cache_value CMAKE_CXX_FLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(cache_value CMAKE_EXE_LINKER_FLAGS)" \
  >"$scratch/consumer.log" 2>&1 ||
  { cat "$scratch/consumer.log" >&2; fail "configuring the consumer"; }
cmake --build "$scratch/consumer" >>"$scratch/consumer.log" 2>&1 ||
  { cat "$scratch/consumer.log" >&2; fail "building the consumer"; }
consumer_out=$("$scratch/consumer/consumer") ||
  fail "the consumer exited with $?: $consumer_out"
# %.17g of the two eigenvalues of rows (1, 2), (3, 4), (5 -+ sqrt(33)) / 2.
expected=$'status 0\n-0.37228132326901431 0\n5.3722813232690143 0\nsolve agrees'
[[ $consumer_out == "$expected" ]] ||
  fail "consumer printed:"$'\n'"$consumer_out"$'\n'"expected:"$'\n'"$expected"
echo "install_check: cmake --install and find_package: ok"

# The same consumer built without CMake, by the compiler and flags of the
# library's build, from what pkg-config says of the installed eigreport.pc.
pc_file=$(find "$prefix" -name eigreport.pc)
[[ -n $pc_file ]] || fail "cmake --install did not install eigreport.pc"
pc_flags=$(PKG_CONFIG_PATH=$(dirname "$pc_file") pkg-config --cflags --libs eigreport) ||
  fail "pkg-config --cflags --libs eigreport: $pc_flags"
# shellcheck disable=SC2046,SC2086
"$(cache_value CMAKE_CXX_COMPILER)" -std=c++20 $(cache_value CMAKE_CXX_FLAGS) \
  "$source_dir/tests/consumer/main.cpp" -o "$scratch/pc_consumer" $pc_flags \
  $(cache_value CMAKE_EXE_LINKER_FLAGS) >"$scratch/pc_consumer.log" 2>&1 ||
  { cat "$scratch/pc_consumer.log" >&2; fail "building the consumer with pkg-config's flags: $pc_flags"; }
pc_out=$("$scratch/pc_consumer") || fail "the pkg-config consumer exited with $?: $pc_out"
[[ $pc_out == "$expected" ]] ||
  fail "the pkg-config consumer printed:"$'\n'"$pc_out"$'\n'"expected:"$'\n'"$expected"
echo "install_check: pkg-config --cflags --libs eigreport: ok"

# A parent project that adds the source tree, with a target and a header of
# its own named eigen; its configure step fails if eigreport added tests,
# benchmarks or packaging, or set the parent's build type.
cmake -S "$source_dir/tests/consumer/subdirectory" -B "$scratch/subdirectory" \
  -DEIGREPORT_SOURCE_DIR="$source_dir" \
  -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" \
  -DCMAKE_CXX_FLAGS="$(cache_value CMAKE_CXX_FLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(cache_value CMAKE_EXE_LINKER_FLAGS)" \
  >"$scratch/subdirectory.log" 2>&1 ||
  { cat "$scratch/subdirectory.log" >&2; fail "configuring the add_subdirectory consumer"; }
cmake --build "$scratch/subdirectory" -j2 >>"$scratch/subdirectory.log" 2>&1 ||
  { cat "$scratch/subdirectory.log" >&2; fail "building the add_subdirectory consumer"; }
[[ ! -e $scratch/subdirectory/eigreport/eigreport ]] ||
  fail "the parent's build built eigreport's program unasked"
subdirectory_out=$("$scratch/subdirectory/consumer") ||
  fail "the add_subdirectory consumer exited with $?: $subdirectory_out"
expected=$'the parent\'s own eigen\nstatus 0 0\n-0.37228132326901431\n5.3722813232690143'
[[ $subdirectory_out == "$expected" ]] ||
  fail "the add_subdirectory consumer printed:"$'\n'"$subdirectory_out"$'\n'"expected:"$'\n'"$expected"
echo "install_check: add_subdirectory beside a target named eigen: ok"

# 2. The Debian packages.
if ! (cd "$build" && cpack -G DEB -B "$scratch/packages") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  find "$scratch/packages" -name '*Output.log' -exec tail -n 40 {} + >&2 || true
  fail "cpack -G DEB"
fi
shopt -s nullglob
debs=("$scratch"/packages/eigreport_*.deb)
dev_debs=("$scratch"/packages/eigreport-dev_*.deb)
shopt -u nullglob
((${#debs[@]} == 1)) || fail "expected one eigreport_*.deb, found ${#debs[@]}"
((${#dev_debs[@]} == 1)) || fail "expected one eigreport-dev_*.deb, found ${#dev_debs[@]}"
shopt -s nullglob
lapack_debs=("$scratch"/packages/libeigreport-lapack1_*.deb "$scratch"/packages/libeigreport-lapack-dev_*.deb)
shopt -u nullglob
((${#lapack_debs[@]} == 2)) ||
  fail "expected libeigreport-lapack1_*.deb and libeigreport-lapack-dev_*.deb, found ${#lapack_debs[@]}"
python_debs=()
if [[ $(cache_value EIGREPORT_PYTHON) == ON ]]; then
  python_debs=("$scratch"/packages/python3-eigreport_*.deb)
  [[ -f ${python_debs[0]} ]] || fail "no python3-eigreport_*.deb"
fi
# The packages' version: the project's, with the Debian revision of the
# newest entry of packaging/changelog.
deb_version=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version)
[[ $deb_version == "$version"-* ]] ||
  fail "packaging/changelog is at $deb_version, the project at $version"
for deb in "${debs[0]}" "${dev_debs[0]}" "${lapack_debs[@]}" "${python_debs[@]}"; do
  [[ $(dpkg-deb -f "$deb" Version) == "$deb_version" ]] ||
    fail "$(basename "$deb"): version is not $deb_version"
done
[[ $(dpkg-deb -f "${debs[0]}" Description) != $(dpkg-deb -f "${dev_debs[0]}" Description) ]] ||
  fail "the two packages have the same description"
# Each package's copyright file and changelog.Debian.gz go in
# /usr/share/doc/<package>/ (Debian Policy 12.5 and 12.7, the rule that
# lintian enforces); CMakeLists.txt installs them there (eigreport_doc_dir),
# and this checks that they arrived.
pkg_docs=usr/share/doc
# The library and its package configuration in Debian's multiarch directory.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dev_files=$(dpkg-deb -c "${dev_debs[0]}")
for f in /usr/lib/$multiarch/cmake/eigreport/eigreportConfig.cmake \
  /usr/lib/$multiarch/pkgconfig/eigreport.pc \
  /usr/lib/$multiarch/libeigreport-eigen.a /usr/include/eigreport/eigensystem.h \
  /$pkg_docs/eigreport-dev/copyright /$pkg_docs/eigreport-dev/changelog.Debian.gz; do
  grep -q -- "\.$f\$" <<<"$dev_files" || fail "eigreport-dev lacks $f"
done
# libeigreport-lapack1: the shared library, its ldconfig trigger and its
# shlibs; libeigreport-lapack-dev: the link and the static library.
lapack_files=$(dpkg-deb -c "${lapack_debs[0]}")
lapack_dev_files=$(dpkg-deb -c "${lapack_debs[1]}")
for f in /usr/lib/$multiarch/libeigreport-lapack.so.1 /$pkg_docs/libeigreport-lapack1/copyright; do
  grep -q -- "\.$f\( -> .*\)\?\$" <<<"$lapack_files" || fail "libeigreport-lapack1 lacks $f"
done
for f in /usr/lib/$multiarch/libeigreport-lapack.so /usr/lib/$multiarch/libeigreport-lapack.a \
  /$pkg_docs/libeigreport-lapack-dev/copyright; do
  grep -q -- "\.$f\( -> .*\)\?\$" <<<"$lapack_dev_files" || fail "libeigreport-lapack-dev lacks $f"
done
[[ $(dpkg-deb -I "${lapack_debs[0]}" triggers) == "activate-noawait ldconfig" ]] ||
  fail "libeigreport-lapack1 has no ldconfig trigger"
lapack_root=$scratch/lapack_root
dpkg -x "${lapack_debs[0]}" "$lapack_root"
exported=$(nm -D --defined-only "$lapack_root/usr/lib/$multiarch/libeigreport-lapack.so.1" | awk '{ print $3 }')
[[ $exported == dgeev_ ]] || fail "libeigreport-lapack.so.1 exports more than dgeev_: $exported"

# lintian on the packages: an error fails, and so does any hardening tag
# (most of them are at the level "info", hence --display-info); errors and
# warnings are listed.
lintian_status=0
lintian --fail-on error --display-info --tag-display-limit 0 \
  "${debs[0]}" "${dev_debs[0]}" "${lapack_debs[@]}" "${python_debs[@]}" \
  >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -E '^(E|W): ' "$scratch/lintian.log" | sed 's/^/  lintian: /' || true
if ((lintian_status != 0)) || grep -q '^E: ' "$scratch/lintian.log"; then
  fail "lintian found errors in the packages (status $lintian_status)"
fi
if grep ': hardening-' "$scratch/lintian.log"; then
  fail "lintian found binaries built without Debian's hardening flags"
fi
echo "install_check: lintian: no error, no hardening tag"

root=$scratch/root
dpkg -x "${debs[0]}" "$root"
for f in usr/share/man/man1/eigreport.1.gz $pkg_docs/eigreport/copyright \
  $pkg_docs/eigreport/changelog.Debian.gz; do
  [[ -f $root/$f ]] || fail "the program package lacks /$f"
done
gzip -t "$root/usr/share/man/man1/eigreport.1.gz" || fail "the manual page is not gzip data"
cmp -s "$root/$pkg_docs/eigreport/copyright" "$source_dir/LICENSE" ||
  fail "the copyright file is not LICENSE"
[[ -f $root/usr/share/eigreport/eigreport.schema.json ]] ||
  fail "the package lacks the JSON Schema"
[[ ! -e $root/usr/include ]] || fail "the program package carries headers"
# Stripped; the C++ runtime linked in, the C library (and its maths part,
# libm) shared.
program_file=$(file -b "$root/usr/bin/eigreport")
[[ $program_file == *", stripped"* ]] || fail "the packaged program is not stripped: $program_file"
[[ $program_file == *"dynamically linked"* ]] ||
  fail "the packaged program is not dynamically linked: $program_file"
# Fortified (lintian counts only some of the checked functions, see
# packaging/eigreport.lintian-overrides), relro and bindnow.
grep -q '__[a-z_]*_chk' <<<"$(objdump -T "$root/usr/bin/eigreport")" ||
  fail "the packaged program calls no fortified function"
dynamic=$(readelf -lW -d "$root/usr/bin/eigreport")
grep -q 'GNU_RELRO' <<<"$dynamic" && grep -q 'BIND_NOW' <<<"$dynamic" ||
  fail "the packaged program lacks relro or bindnow"
[[ ! -e $prefix/share/lintian ]] ||
  fail "cmake --install installed the packages' lintian overrides"
needed=$(objdump -p "$root/usr/bin/eigreport" | awk '$1 == "NEEDED" { print $2 }')
grep -q '^libc\.so' <<<"$needed" || fail "the packaged program does not load the C library"
! grep -q -e '^libstdc++' -e '^libgcc_s' <<<"$needed" ||
  fail "the packaged program loads the C++ runtime:"$'\n'"$needed"
status=0
deb_report=$(printf '%s' "$matrix" | "$root/usr/bin/eigreport") || status=$?
((status == 0)) || fail "the packaged program exited with $status"
lines=$(printf '%s\n' "$deb_report" | wc -l)
((lines == 14)) || fail "the packaged program printed $lines lines, not 14"
[[ ${deb_report:0:2} == "E " ]] || fail "the report does not start with an E line"
[[ $deb_report == "$installed_report" ]] ||
  fail "the packaged and the installed program disagree"
# Built with the hardening flags, the same bytes as the golden reports.
for input in "$source_dir"/tests/golden/*.in; do
  case=${input%.in}
  status=0
  "$root/usr/bin/eigreport" <"$input" >"$scratch/golden.out" 2>/dev/null || status=$?
  cmp -s "$scratch/golden.out" "$case.out" ||
    fail "the packaged program's report of $(basename "$input") differs from the golden one"
  want=0
  [[ ! -f $case.status ]] || want=$(<"$case.status")
  ((status == want)) || fail "the packaged program exits with $status on $(basename "$input"), not $want"
done
if ((${#python_debs[@]})); then
  python_root=$scratch/python_root
  dpkg -x "${python_debs[0]}" "$python_root"
  for f in $pkg_docs/python3-eigreport/copyright; do
    [[ -f $python_root/$f ]] || fail "the Python package lacks /$f"
  done
  # Debian's place for Python modules, whatever the configured prefix.
  python_ok "$python_root/usr/lib/python3/dist-packages" ||
    fail "the packaged Python module does not import from /usr/lib/python3/dist-packages"
fi
echo "install_check: cpack -G DEB and dpkg -x: ok"

# 3. The manual page.
page=$source_dir/eigreport.1
if command -v mandoc >/dev/null; then
  mandoc -T lint -W warning "$page" || fail "mandoc -T lint $page"
  echo "install_check: mandoc -T lint: ok"
elif command -v groff >/dev/null; then
  warnings=$(groff -ww -man -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff -ww: $warnings"
  echo "install_check: groff -ww: ok"
else
  echo "install_check: neither mandoc nor groff installed; manual page not linted"
fi
if command -v man >/dev/null; then
  rendered=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/eigreport.1.gz" 2>&1) ||
    fail "man could not render the packaged page"
  grep -q '^EIGREPORT(1)' <<<"$rendered" || fail "man rendered no page header"
fi
# 4. The README's pip line, as it writes it (but for its apt-get part), in
# a user's environment: a virtual environment that sees Debian's numpy, and
# pip building offline from a copy of the tree. Its module must give the
# bits of the CMake build's module on the golden and edge inputs.
if [[ $(cache_value EIGREPORT_PYTHON) == ON ]]; then
  pip_line=$(grep -m1 '^sudo apt-get install -y .*pip install --no-build-isolation \.$' \
    "$source_dir/README.md") || fail "the README's pip line is gone"
  pip_packages=${pip_line#sudo apt-get install -y }
  for p in ${pip_packages%% && *}; do
    dpkg -s "$p" >/dev/null 2>&1 || fail "the pip line's package $p is not installed"
  done
  (cd "$scratch/tree" && "${user_env[@]}" bash --noprofile --norc -c \
    "set -e; ${pip_line#* && }") >"$scratch/pip.log" 2>&1 ||
    { tail -n 30 "$scratch/pip.log" >&2; fail "the README's pip line"; }
  venv_python=$(sed -n 's/.* && \(.*\)\/pip install --no-build-isolation \.$/\1/p' <<<"$pip_line")/python
  venv_python=${venv_python/#\~/$scratch/home}
  # digest PYTHON MODULE_DIR: eigreport must come from below MODULE_DIR;
  # prints its version, then a line per input that is a matrix: eig's
  # status and a digest of the bits of eig's values and vectors and of
  # eigvals' values.
  digest() {
    "$1" - "$2" "$source_dir"/tests/golden/*.in "$source_dir"/tests/cross/inputs/*.in <<'EOF'
import hashlib, sys
import numpy as np
import eigreport
where, inputs = sys.argv[1], sys.argv[2:]
assert eigreport.__file__.startswith(where), (eigreport.__file__, where)
print(eigreport.__version__)
for path in inputs:
    try:
        words = open(path, "rb").read().decode().replace(",", " ").split()
        n = int(words[0])
        a = np.array([float(w.replace("D", "e").replace("d", "e"))
                      for w in words[1:1 + n * n]]).reshape(n, n)
    except (ValueError, UnicodeDecodeError, IndexError):
        continue  # an input error: nothing to solve
    try:
        w, v, status = eigreport.eig(a, check=False)
        values = eigreport.eigvals(a, check=False)[0]
    except ValueError as e:  # a value beyond the double range
        print(path.rsplit("/", 1)[1], "refused:", e)
        continue
    h = hashlib.sha256()
    for x in (w, v, values):
        h.update(np.ascontiguousarray(x).view(np.uint64).tobytes())
    print(path.rsplit("/", 1)[1], int(status), h.hexdigest())
EOF
  }
  cmake_digest=$(cd "$scratch" && PYTHONPATH=$build/python \
    digest /usr/bin/python3 "$build/python" 2>&1) ||
    fail "the CMake build's module: $cmake_digest"
  venv_dir=$(cd "$(dirname "$venv_python")/.." && pwd)
  pip_digest=$(cd "$scratch" && unset PYTHONPATH &&
    digest "$venv_python" "$venv_dir" 2>&1) ||
    fail "the pip-installed module: $pip_digest"
  [[ $(wc -l <<<"$cmake_digest") -ge 40 ]] ||
    fail "only $(wc -l <<<"$cmake_digest") inputs solved by the CMake build's module"
  [[ $pip_digest == "$cmake_digest" ]] ||
    fail "pip install . gives other bits than the CMake build: $(diff <(echo "$cmake_digest") <(echo "$pip_digest") | head -n 5)"
  echo "install_check: the README's pip line in a virtual environment, the same bits as the CMake build on $(($(wc -l <<<"$cmake_digest") - 1)) inputs: ok"
fi

echo "install_check: all passed"
