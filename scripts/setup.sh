#!/usr/bin/env bash
# Installs everything a fresh Debian machine lacks to build, test and benchmark the project.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build and test
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang lld llvm libclang-rt-14-dev clang-format clang-tidy valgrind
  # 32-bit Windows DLL, run under Wine; the layer, readers and tool there too
  # (posix thread model), with pugixml built from Debian's source package
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix wine wine32 dpkg-dev
  # examples of the C interface in other languages: C#, R
  mono-mcs mono-runtime r-base-core
  # Python binding, its tests and the comparison benchmarks
  python3 python3-numpy python3-scipy python3-matplotlib python3-pytest python3-pytest-timeout python3-venv python3-pip
  python3-setuptools python3-wheel
  # Python extension (pybind11) and its batch, table and cluster front ends
  python3-dev pybind11-dev python3-pybind11 python3-pandas python3-dask python3-distributed
  # command-line tool; rsvg-convert renders its plots in the tests
  libpugixml-dev libcli11-dev nlohmann-json3-dev librsvg2-bin
  # its interactive page, tested in headless Chromium
  chromium chromium-driver python3-selenium
  # the analysis layer's fit (small dense systems; header-only)
  libeigen3-dev
  # API reference (scripts/docs.sh)
  python3-sphinx doxygen
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it calls apt-get)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

# Debian ships pugixml as a Linux library only; the Windows cross build
# compiles its one source file, from Debian's source package, into the
# readers (CMake: MORVELT_PUGIXML_SOURCE_DIR, default /usr/src/pugixml).
if [ ! -f /usr/src/pugixml/src/pugixml.cpp ]; then
  cat >/etc/apt/sources.list.d/morvelt-sources.sources <<'SOURCES'
# Source packages, for libraries a cross build compiles itself (pugixml).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq pugixml >/dev/null)
  rm -rf /usr/src/pugixml
  mv "$work"/pugixml-*/ /usr/src/pugixml
  rm -rf "$work"
fi
