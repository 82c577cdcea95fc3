#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test (CTest runs
# the C++ tests, the host-loading tests and, where their tools are present,
# the Windows DLL's tests under Wine and the Python package's tests). The
# configuration is the `dev` preset in CMakePresets.json.
#   MORVELT_BUILD_DIR  build directory (default: the preset's, build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVELT_BUILD_DIR:-build}
cmake --preset dev -B "$build"
cmake --build "$build" --parallel
# --test-dir, not --preset: the preset would run the tests of its own build directory.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
