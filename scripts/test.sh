#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test (CTest runs
# the C++ tests, the host-loading tests and, where their tools are present,
# the Windows DLL under Wine and the Python package's tests).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVELT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVELT_WERROR=ON
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
