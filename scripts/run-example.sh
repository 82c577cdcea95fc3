#!/usr/bin/env bash
# The main job: builds everything, then searches the bundled example spectrum
# (made by `morvelt simulate --detector hpge --seed 1`) with the automatic
# width, prints the peak table and writes the plot. The example host of the
# library runs too.
#   MORVELT_BUILD_DIR  build directory (default: the `default` preset's, build-release/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVELT_BUILD_DIR:-build-release}
cmake --preset default -B "$build"
cmake --build "$build" --parallel
"$build/examples/morvelt_example"
echo
"$build/tools/morvelt" peaks examples/data/hpge_example.txt --plot "$build/example-peaks.svg"
echo "plot: $build/example-peaks.svg"
