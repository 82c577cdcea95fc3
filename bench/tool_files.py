#!/usr/bin/env python3
"""The morvelt tool on many files: wall time of whole runs, medians of
interleaved rounds, and the ratio to an older build of the tool.

    bench/tool_files.py BUILD/tools/morvelt [--baseline OLD/morvelt]
                        [--files 1000] [--channels 16384] [--rounds 5]

The files are simulated spectra (one seed each, so that no two are alike),
written once to a temporary folder. Each run writes CSV to /dev/null; the
time is the whole process, reading, searching and writing included.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def make_files(tool, folder, count, channels):
    paths = []
    for seed in range(count):
        path = os.path.join(folder, f"s{seed:05d}.txt")
        subprocess.run([tool, "simulate", "--channels", str(channels), "--seed", str(seed),
                        "-o", path], check=True)
        paths.append(path)
    return paths


def timed(command):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command[:3])} ...\n"
                 f"{result.stderr.decode(errors='replace')[:2000]}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("--baseline", help="an older morvelt to compare with")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--channels", type=int, default=16384)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="morvelt-tool-bench-") as folder:
        files = make_files(args.tool, folder, args.files, args.channels)
        base = ["peaks", *files, "--format", "csv"]
        runs = {}
        if args.baseline:
            # Its default: the library's fixed-width call, kernel width 5.
            runs["baseline, default width"] = [args.baseline, *base]
        runs["fwhm 3, --jobs 1"] = [args.tool, *base, "--fwhm", "3", "--jobs", "1"]
        runs["fwhm 3, --jobs 2"] = [args.tool, *base, "--fwhm", "3", "--jobs", "2"]
        runs["fwhm 3, one job per core"] = [args.tool, *base, "--fwhm", "3"]
        runs["automatic width, --jobs 1"] = [args.tool, *base, "--jobs", "1"]
        runs["automatic width, one job per core"] = [args.tool, *base]
        times = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, command in runs.items():
                times[name].append(timed(command))

    print(f"{args.files} files of {args.channels} channels, {args.rounds} rounds, "
          f"{os.cpu_count()} cores; median wall time of a whole run")
    baseline = statistics.median(times["baseline, default width"]) if args.baseline else None
    for name, values in times.items():
        median = statistics.median(values)
        line = f"  {name:36s} {median:8.3f} s  {1e3 * median / args.files:7.3f} ms per file"
        if baseline is not None:
            line += f"  {baseline / median:6.2f}x the baseline"
        print(line)


if __name__ == "__main__":
    main()
