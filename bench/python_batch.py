#!/usr/bin/python3
"""Times morvelt.find_peaks_many against a plain Python loop of morvelt.find_peaks.

The same spectra (a falling continuum with four lines, Poisson counts, one seed)
are searched both ways with the same options, in alternating rounds so that
drifts of the machine hit both alike; the figures are medians over the rounds.
The batch's results are checked against the loop's, bit for bit, in every round.
Both produce complete morvelt.Result objects.

    PYTHONPATH=build/python/package /usr/bin/python3 bench/python_batch.py \\
        --spectra 10000 --channels 4096 --rounds 5

Prints one line of Markdown for the table in docs/performance.md: the loop's and
the batch's times, the speedup, the speedup per core, the cores the batch kept
busy (its CPU time over its wall time) and the load average before and after.
"""

import argparse
import os
import platform
import resource
import statistics
import sys
import time

import numpy as np

import morvelt


def spectra(count, channels, seed):
    rng = np.random.default_rng(seed)
    x = np.arange(channels, dtype=np.float64)
    expected = 300.0 * np.exp(-x / (channels / 3.0)) + 20.0
    for fraction, area in ((0.12, 20000.0), (0.3, 8000.0), (0.6, 5000.0), (0.8, 3000.0)):
        centre = fraction * channels
        expected += area / (2.5 * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x - centre) / 2.5) ** 2)
    return rng.poisson(expected, size=(count, channels)).astype(np.float64)


def same(a, b):
    return (a.peaks.to_numpy().tobytes() == b.peaks.to_numpy().tobytes()
            and a.filtered.tobytes() == b.filtered.tobytes()
            and a.significance.tobytes() == b.significance.tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--spectra", type=int, default=10000)
    parser.add_argument("--channels", type=int, default=4096)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=0, help="0: one per core")
    parser.add_argument("--fwhm", type=float, default=6.0,
                        help="the peaks' FWHM; 0 for the automatic width")
    args = parser.parse_args()

    options = {"fwhm": args.fwhm} if args.fwhm > 0 else {}
    cores = len(os.sched_getaffinity(0))
    data = spectra(args.spectra, args.channels, seed=1)
    morvelt.find_peaks_many(data[:64], **options)  # warm up

    loop_times, batch_times, batch_cpu = [], [], []
    load_before = os.getloadavg()[0]
    for _ in range(args.rounds):
        start = time.perf_counter()
        serial = [morvelt.find_peaks(row, **options) for row in data]
        loop_times.append(time.perf_counter() - start)

        before = resource.getrusage(resource.RUSAGE_SELF)
        start = time.perf_counter()
        batch = morvelt.find_peaks_many(data, threads=args.threads, **options)
        batch_times.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_SELF)
        batch_cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        if not all(same(a, b) for a, b in zip(batch, serial)):
            sys.exit("python_batch: the batch differs from the loop")
        del serial, batch
    load_after = os.getloadavg()[0]

    loop = statistics.median(loop_times)
    batch = statistics.median(batch_times)
    threads = args.threads or cores
    speedup = loop / batch
    width = f"fwhm {args.fwhm:g}" if options else "automatic width"
    print(f"| {args.spectra} x {args.channels}, {width} | {cores} | {threads} "
          f"| {loop:.2f} s ({loop / args.spectra * 1e6:.0f} µs each) "
          f"| {batch:.2f} s ({batch / args.spectra * 1e6:.0f} µs each) "
          f"| {speedup:.1f} | {speedup / cores:.2f} "
          f"| {statistics.median(batch_cpu) / batch:.1f} "
          f"| {load_before:.1f} / {load_after:.1f} |")
    print(f"# {platform.processor() or platform.machine()}, Python {platform.python_version()}, "
          f"NumPy {np.__version__}, {args.rounds} rounds; goal: speedup >= 0.8 x cores "
          f"= {0.8 * cores:.1f}", file=sys.stderr)


if __name__ == "__main__":
    main()
