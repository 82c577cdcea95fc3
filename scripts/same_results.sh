#!/usr/bin/env bash
# Holds a change of the layer's structure to the results it had before: the
# tool's whole JSON output (flagged candidates included) on the bundled
# example, on simulated spectra of several seeds and detectors, and on the
# measured spectra, each at several width options.
#   scripts/same_results.sh record DIR   the outputs of the current build into DIR
#   scripts/same_results.sh check DIR    the current build's outputs against DIR
#   MORVELT_TOOL      the tool (default build/tools/morvelt)
#   MORVELT_SPECTRA   the measured spectra (default ../shared/spectra, skipped when absent)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
dir=${2:-}
if [[ $mode != record && $mode != check || -z $dir ]]; then
  echo "usage: $0 record|check DIR" >&2
  exit 2
fi
tool=$(realpath "${MORVELT_TOOL:-build/tools/morvelt}")
spectra=${MORVELT_SPECTRA:-../shared/spectra}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"

inputs=(examples/data/hpge_example.txt)
for detector in hpge nai; do
  for seed in 1 2 3 17 4242; do
    "$tool" simulate --detector "$detector" --seed "$seed" -o "$work/in/sim-$detector-$seed.txt"
    inputs+=("$work/in/sim-$detector-$seed.txt")
  done
done
"$tool" simulate --detector hpge --channels 65536 --seed 9 -o "$work/in/sim-hpge-long.txt"
inputs+=("$work/in/sim-hpge-long.txt")
if [[ -d $spectra ]]; then
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(
    find "$spectra" -maxdepth 2 -type f ! -name '*.md' -print0 | sort -z)
else
  echo "same_results: no measured spectra at $spectra, left out" >&2
fi

# Each width source the layer has, and the library's two exact calls.
options=(
  ""
  "--fwhm 3"
  "--fwhm 9.5"
  "--fwhm-kev 1.6"
  "--resolution 1.2,0.03,0.0002"
  "--resolution=-2,0.06,0"
  "--sigma 4.5"
  "--kernel-width 4"
  "--library-resolution 2,0.05,0.0001"
  "--library-resolution 2,0.05,0.0001 --block-span 1000"
)

jobs=$work/jobs
: >"$jobs"
for f in "${inputs[@]}"; do
  name=$(basename "$f" | tr ' ' '_')
  for k in "${!options[@]}"; do
    printf '%s\0%s\0%s\0' "$f" "$work/out/$name.$k" "${options[$k]}" >>"$jobs"
  done
done
# One run per file and option, from the file's folder so that the path the
# output shows is the same in both modes; stdout, stderr and the exit status
# all kept.
export MORVELT_SAME_TOOL=$tool
xargs -0 -n 3 -P "${MORVELT_JOBS:-4}" sh -c '
  cd "$(dirname "$0")" || exit 1
  # Options split on purpose.
  "$MORVELT_SAME_TOOL" peaks "$(basename "$0")" $2 --format json --all --jobs 1 \
    >"$1.out" 2>"$1.err"
  echo $? >"$1.rc"
' <"$jobs"

case $mode in
  record)
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$work"/out/* "$dir"/
    echo "same_results: $(find "$dir" -name '*.rc' | wc -l) runs recorded in $dir"
    ;;
  check)
    if diff -r "$dir" "$work/out" >"$work/diff"; then
      echo "same_results: $(find "$dir" -name '*.rc' | wc -l) runs, every output the same"
    else
      head -n 60 "$work/diff"
      echo "same_results: outputs differ" >&2
      exit 1
    fi
    ;;
esac
