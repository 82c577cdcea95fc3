#!/usr/bin/env bash
# Builds the API reference with warnings as errors: Python (Sphinx, from the
# package's docstrings) and C++ (Doxygen, from the public headers' comments).
#   scripts/docs.sh [BUILD_DIR]   (default build/; the Python package must be
#                                  built there: cmake --build BUILD_DIR)
# Output: BUILD_DIR/docs/python/html/index.html, BUILD_DIR/docs/cpp/html/index.html.
# Exits 77 (CTest's skip) when sphinx-build, doxygen or the built package is missing.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
if [ ! -d "$build" ]; then
  echo "docs: no build folder $build (build first: cmake --preset dev && cmake --build build)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)
python=${MORVELT_PYTHON:-/usr/bin/python3}
package=${MORVELT_PYTHON_PACKAGE:-$build/python/package}

skip() {
  echo "docs skipped: $1" >&2
  exit 77
}
command -v doxygen >/dev/null || skip "no doxygen (Debian: doxygen)"
"$python" -c "import sphinx" 2>/dev/null || skip "$python lacks Sphinx (Debian: python3-sphinx)"
[ -d "$package/morvelt" ] || skip "no built Python package in $package"

out=$build/docs
rm -rf "$out/python" "$out/cpp"
mkdir -p "$out/python" "$out/cpp"

version=$(PYTHONPATH=$package "$python" -c "import morvelt; print(morvelt.__version__)")

# Doxygen: every warning fails the run (WARN_AS_ERROR in the Doxyfile).
MORVELT_SOURCE_DIR=$source_dir MORVELT_PYTHON=$python MORVELT_DOCS_OUT=$out/cpp \
  MORVELT_VERSION=$version doxygen "$source_dir/docs/api/cpp/Doxyfile"

# Sphinx: -W makes warnings errors, --keep-going reports all of them.
PYTHONPATH=$package MPLBACKEND=Agg "$python" -m sphinx -W --keep-going -q -b html \
  -d "$out/python/doctrees" "$source_dir/docs/api/python" "$out/python/html"

echo "docs: $out/python/html/index.html, $out/cpp/html/index.html"
