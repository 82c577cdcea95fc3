#!/usr/bin/python3
"""Two builds of one Google Benchmark binary, rounds interleaved.

    bench/compare_builds.py --before OLD/morvelt_readers_bench \
        --after build/bench/morvelt_readers_bench --rounds 7
    bench/compare_builds.py --before OLD/morvelt_analysis_bench \
        --after build/bench/morvelt_analysis_bench --filter 'BM_Layer|BM_StepFit'

Prints a Markdown table: the median time per file of each benchmark in each
build, and the median over rounds of the ratio measured within a round.
Benchmarks missing from one build are shown for the other alone.
"""
import argparse
import csv
import io
import statistics
import subprocess


def run(binary, min_time, pattern):
    command = [binary, f"--benchmark_min_time={min_time}", "--benchmark_format=csv"]
    if pattern:
        command.append(f"--benchmark_filter={pattern}")
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    if "name," not in out:
        return {}  # nothing of the filter in this build
    rows = csv.DictReader(io.StringIO(out[out.index("name,"):]))
    # real_time in the benchmark's own unit; normalise to microseconds.
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    return {r["name"]: float(r["real_time"]) * scale[r["time_unit"]] for r in rows}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--min-time", type=float, default=0.3)
    parser.add_argument("--filter", default="", help="the benchmarks to run (a regular expression)")
    args = parser.parse_args()
    times = {"before": [], "after": []}
    for _ in range(args.rounds):
        for build in ("before", "after"):
            times[build].append(run(getattr(args, build), args.min_time, args.filter))
    names = list(times["after"][0]) + [n for n in times["before"][0] if n not in times["after"][0]]
    print("| benchmark | before (µs) | after (µs) | speed-up |")
    print("|---|---:|---:|---:|")
    for name in names:
        def median(build):
            values = [r[name] for r in times[build] if name in r]
            return statistics.median(values) if values else None
        before, after = median("before"), median("after")
        ratio = ""
        if before is not None and after is not None:
            ratio = "%.1f×" % statistics.median(
                b[name] / a[name] for b, a in zip(times["before"], times["after"]))
        fmt = lambda v: "" if v is None else ("%.0f" % v if v >= 100 else "%.1f" % v)
        print(f"| {name} | {fmt(before)} | {fmt(after)} | {ratio} |")


if __name__ == "__main__":
    main()
