#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing need
# and that this machine lacks (none when all are there); then, with npm ci,
# the node packages of the web tests as tests/web/package-lock.json pins
# them.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make libgtest-dev                    # build, unit tests
  libfast-float-dev libfmt-dev                   # number text (header-only)
  liblapack-dev                                  # the tests' reference solver
  gfortran liblapack-test                        # dgeev_: a Fortran caller, LAPACK's tester
  clang libclang-rt-14-dev                       # the clang build and libFuzzer
  valgrind time                                  # memcheck, resident memory
  file dpkg-dev lintian mandoc man-db            # Debian packages, man page
  pkgconf                                        # the library by pkg-config
  python3 python3-jsonschema                     # JSON documents against the schema
  pybind11-dev python3-pybind11 python3-dev      # the Python package,
  python3-setuptools python3-venv python3-pip    #   also by pip in a venv,
  python3-numpy python3-pytest python3-mypy      #   and its tests and types,
  python3-dask python3-distributed               #   on Dask,
  python3-matplotlib                             #   and the plotting example
  g++-aarch64-linux-gnu g++-powerpc64le-linux-gnu  # builds for other
  g++-s390x-linux-gnu g++-riscv64-linux-gnu        # architectures, run
  g++-arm-linux-gnueabihf g++-i686-linux-gnu       # under emulation
  qemu-user
  g++-mingw-w64-x86-64 wine wine64               # Windows, run under wine
  emscripten                                     # WebAssembly, run under node
  nodejs chromium                                # the JavaScript module and the
                                                 #   web page, and their tests;
  node-cjs-module-lexer node-undici              #   Debian's node 18 loads these
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# npm comes with the machine's node; Debian's own node needs the package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Another apt or dpkg (an unattended upgrade, a second install) may hold the
  # locks: install waits up to ten minutes for dpkg's, and update, whose lock
  # on the package lists apt does not wait for, is tried again for as long.
  wait_s=600
  for ((waited = 0; ; waited += 10)); do
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$wait_s update -qq && break
    if ((waited >= wait_s)); then
      echo "install_deps: apt-get update failed for ${wait_s} s" >&2
      exit 1
    fi
    echo "install_deps: apt-get update failed (another apt running?), trying again in 10 s"
    sleep 10
  done
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$wait_s install -y -qq "${missing[@]}"
fi

# playwright-core (it drives Debian's chromium and never downloads a
# browser) and typescript (checks the module's types).
(cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
  npm ci --no-audit --no-fund --prefer-offline --loglevel=error)

# Debian 12's own node 18, the oldest node the JavaScript module's tests
# run on (engines in its package.json), unpacked into build/node18 without
# installing it, since the machine's node may be a newer one: its two
# Debian packages, fetched with apt-get download and taken apart with
# dpkg-deb, and a build/node18/node that runs it on their libraries.
node18=build/node18
if [ ! -x "$node18/node" ]; then
  version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
  if [ -z "$version" ]; then
    echo "install_deps: no node 18 among apt's nodejs versions (Debian 12 has it)" >&2
    exit 1
  fi
  rm -rf "$node18" && mkdir -p "$node18/debs"
  (cd "$node18/debs" && apt-get download -qq "nodejs=$version" "libnode108=$version")
  for deb in "$node18"/debs/*.deb; do dpkg-deb -x "$deb" "$node18/root"; done
  printf '%s\n' '#!/bin/sh' 'root=$(dirname "$(readlink -f "$0")")/root' \
    "LD_LIBRARY_PATH=\$root/usr/lib/$(gcc -print-multiarch)\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH} \\" \
    '  exec "$root/usr/bin/node" "$@"' >"$node18/node"
  chmod +x "$node18/node"
  "$node18/node" --version
fi
