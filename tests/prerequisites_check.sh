#!/usr/bin/env bash
# What each preset needs, as its description in CMakePresets.json names it
# ("(needs cmake, g++, libfast-float-dev and libfmt-dev)"), against what
# the build asks for: each package it names must be one that
# tests/install_deps.sh installs, and for the program, python, windows,
# wasm, web and dev presets each named Debian package beyond cmake and the
# compiler is hidden in turn, and configuring the preset must then fail
# with a message that names that package. So does `cpack -G DEB` without
# dpkg-dev, which would otherwise write packages without dependencies, and
# the checks that run wine, qemu-user, chromium and node without them. The
# README's apt-get lines must install exactly what their presets need.
#
# Hiding: headers by ignoring their directories and disabling their CMake
# packages (the other library's given by its cache variable), programs by a PATH of links to everything in
# /usr/bin but them, Python 3's headers by ignoring their directory, numpy
# by a stand-in that fails to import, pybind11 by disabling its package.
# Configures into a temporary directory, removed on exit.
#
# usage: tests/prerequisites_check.sh
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "prerequisites_check: FAILED: $*" >&2
  failures=$((failures + 1))
}

# needs PRESET: the packages its description names, one a line ("the rest
# of what tests/install_deps.sh installs" is no package).
needs() {
  python3 - "$source_dir/CMakePresets.json" "$1" <<'EOF'
import json, re, sys
presets = json.load(open(sys.argv[1]))["configurePresets"]
text = next(p["displayName"] for p in presets if p["name"] == sys.argv[2])
listed = re.search(r"\(needs ([^)]*)\)", text).group(1)
names = [w for w in re.split(r", | and ", listed) if re.fullmatch(r"[a-z0-9][a-z0-9.+-]+", w)]
print("\n".join(names))
EOF
}

# Every package a preset names is one that tests/install_deps.sh installs.
installed_by_deps=$(sed -n '/^packages=(/,/^)/{s/#.*//;p}' "$source_dir/tests/install_deps.sh" |
  tr -s ' \t' '\n\n')
for preset in $(python3 -c 'import json, sys
print(" ".join(p["name"] for p in json.load(open(sys.argv[1]))["configurePresets"]))' \
  "$source_dir/CMakePresets.json"); do
  for package in $(needs "$preset"); do
    grep -qxF -- "$package" <<<"$installed_by_deps" ||
      fail "the $preset preset names $package, which tests/install_deps.sh does not install"
  done
done

# A PATH directory without the named programs.
shadow_bin() {
  local dir=$scratch/bin-$1 f
  rm -rf "$dir" && mkdir -p "$dir"
  for f in /usr/bin/*; do
    case " $* " in *" ${f##*/} "*) continue ;; esac
    ln -s "$f" "$dir/"
  done
  echo "$dir"
}

# names WHAT PACKAGE COMMAND...: COMMAND, run without PACKAGE, must fail
# with a message that names it ("apt-get install PACKAGE"). CMake wraps its
# messages: the output is compared with its blanks folded.
names() {
  local what=$1 package=$2 output
  shift 2
  if output=$("$@" 2>&1 </dev/null | tr -s ' \n' '  '); then
    fail "$what runs without $package"
  elif ! grep -qF "apt-get install $package" <<<"$output"; then
    fail "$what without $package does not name it: ${output: -600}"
  else
    echo "prerequisites_check: $what without $package: names it"
  fi
}

python_include=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
mkdir -p "$scratch/no-numpy/numpy"
echo 'raise ImportError("hidden by prerequisites_check")' >"$scratch/no-numpy/numpy/__init__.py"

# configure_without PRESET PACKAGE: configures PRESET with PACKAGE hidden;
# prints CMake's output.
configure_without() {
  local preset=$1 package=$2 args=() env_vars=()
  case $package in
    libfast-float-dev)
      args=(-DCMAKE_IGNORE_PATH="/usr/include;/usr/local/include"
        -DCMAKE_DISABLE_FIND_PACKAGE_FastFloat=ON
        -DEIGREPORT_FMT_INCLUDE_DIR=/usr/include) ;;
    libfmt-dev)
      args=(-DCMAKE_IGNORE_PATH="/usr/include;/usr/local/include"
        -DCMAKE_DISABLE_FIND_PACKAGE_fmt=ON
        -DEIGREPORT_FAST_FLOAT_INCLUDE_DIR=/usr/include) ;;
    python3-dev) args=(-DCMAKE_IGNORE_PATH="$python_include") ;;
    python3-numpy) env_vars=(PYTHONPATH="$scratch/no-numpy") ;;
    pybind11-dev) args=(-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON) ;;
    libgtest-dev) args=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) ;;
    liblapack-dev) args=(-DCMAKE_DISABLE_FIND_PACKAGE_LAPACK=ON) ;;
    g++-mingw-w64-x86-64)
      env_vars=(PATH="$(shadow_bin mingw x86_64-w64-mingw32-g++ x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-win32)")
      args=(-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF) ;;
    emscripten)
      env_vars=(PATH="$(shadow_bin emscripten em-config emcc em++ emcmake)")
      args=(-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF) ;;
    nodejs)
      env_vars=(PATH="$(shadow_bin node node nodejs)")
      args=(-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF) ;;
    *) echo "prerequisites_check: no way to hide $package" ; return 1 ;;
  esac
  env "${env_vars[@]}" cmake -S "$source_dir" --preset "$preset" \
    -B "$scratch/build-$preset-$package" "${args[@]}" 2>&1
}

for preset in program python windows wasm web dev; do
  for package in $(needs "$preset"); do
    case $package in cmake | g++) continue ;; esac
    names "the $preset preset" "$package" configure_without "$preset" "$package"
  done
done

# cpack -G DEB without dpkg-shlibdeps must fail, before it builds
# anything, and name dpkg-dev.
cmake -S "$source_dir" --preset program -B "$scratch/build-deb" >/dev/null
cpack_without_shlibdeps() {
  cd "$scratch/build-deb" &&
    PATH=$(shadow_bin dpkg-dev dpkg-shlibdeps) cpack -G DEB -D CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
}
names "cpack -G DEB" dpkg-dev cpack_without_shlibdeps

# The checks that run programs of their own name them too, before they
# build anything: wine and qemu-user for cross_check (and platform_check),
# chromium and nodejs for web_check.
check_without() {  # SCRIPT HIDDEN...: SCRIPT with a PATH without HIDDEN
  local script=$1
  shift
  cd "$source_dir" &&
    PATH=$(shadow_bin "$@") EIGREPORT_CROSS_ARCHS="windows s390x" bash "$script"
}
while read -r package hidden script; do
  names "$script" "$package" check_without "$script" "$package" ${hidden//,/ }
done <<'EOF'
wine wine,wine64 tests/cross_check.sh
qemu-user qemu-s390x tests/cross_check.sh
chromium chromium tests/web_check.sh
nodejs node tests/web_check.sh
EOF

# Every README line that installs packages and then builds a preset
# installs exactly what the preset's description names.
readme_lines=0
while read -r preset packages; do
  readme_lines=$((readme_lines + 1))
  [[ $(tr ' ' '\n' <<<"$packages" | sort) == "$(needs "$preset" | sort)" ]] ||
    fail "the README installs '$packages' for the $preset preset, which needs '$(echo $(needs "$preset"))'"
done < <(sed -n 's/^sudo apt-get install -y \(.*\) && cmake --workflow --preset \([a-z0-9]*\).*/\2 \1/p' \
  "$source_dir/README.md")
[[ $readme_lines -ge 4 ]] || fail "the README has $readme_lines apt-get lines for presets, not 4 or more"

[[ $failures -eq 0 ]] || exit 1
echo "prerequisites_check: ok"
