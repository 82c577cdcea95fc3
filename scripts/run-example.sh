#!/usr/bin/env bash
# Builds the library and runs the main job: a peak search on a bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVELT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel
"$build/examples/morvelt_example"
