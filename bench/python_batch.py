#!/usr/bin/python3
"""Times morvelt.find_peaks_many against a plain Python loop of morvelt.find_peaks.

The same spectra (a falling continuum with four lines, Poisson counts, one seed)
are searched both ways with the same options, and a third way: as many
independent processes as the batch has threads, each a plain loop over its
share of the spectra, all started together (the scaling of independent
single-thread calls, which the batch's is held against). Each measurement of
the first two is one pass over all spectra in a fresh process after a short
warm-up, as a program that searches a batch once would see it (a process that
repeats a loop reuses the memory its results had, which the batch's worker
threads do not); the ways alternate over the rounds so that drifts of the
machine hit all alike, and the figures are medians over the rounds. Every
pass's results are digested and the batch's must equal the loop's bit for bit.
All produce complete morvelt.Result objects.

    PYTHONPATH=build/python/package /usr/bin/python3 bench/python_batch.py \\
        --spectra 10000 --channels 4096 --rounds 5

With --interrupt it measures instead how soon a Ctrl-C ends a batch (the
figure in docs/python.md):

    PYTHONPATH=build/python/package /usr/bin/python3 bench/python_batch.py \\
        --interrupt --spectra 20000 --channels 65536 --rounds 20 --threads 0

Otherwise it prints one line of Markdown for the table in docs/performance.md: the loop's and
the batch's times, the batch's speedup, the speedup per core, the cores the
batch kept busy (its CPU time over its wall time), the independent processes'
time and speedup, the batch's speedup over theirs, and the load average before
and after.
"""

import argparse
import hashlib
import json
import os
import platform
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

import morvelt


ROWS_PER_SEED = 100


def spectra(count, channels, seed, first=0):
    """Spectra first ... first + count - 1 of the seeded set: each block of
    ROWS_PER_SEED rows has a seed of its own, so that a process can make just
    its share."""
    x = np.arange(channels, dtype=np.float64)
    expected = 300.0 * np.exp(-x / (channels / 3.0)) + 20.0
    for fraction, area in ((0.12, 20000.0), (0.3, 8000.0), (0.6, 5000.0), (0.8, 3000.0)):
        centre = fraction * channels
        expected += area / (2.5 * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x - centre) / 2.5) ** 2)
    end = first + count
    blocks = []
    for block in range(first // ROWS_PER_SEED, (end + ROWS_PER_SEED - 1) // ROWS_PER_SEED):
        rows = np.random.default_rng([seed, block]).poisson(expected,
                                                            size=(ROWS_PER_SEED, channels))
        start = block * ROWS_PER_SEED
        blocks.append(rows[max(first, start) - start:min(end, start + ROWS_PER_SEED) - start])
    if not blocks:
        return np.empty((0, channels))
    return np.concatenate(blocks).astype(np.float64)


def share(args, part, parts):
    """The first spectrum and the count of one of `parts` processes."""
    first = args.spectra * part // parts
    return first, args.spectra * (part + 1) // parts - first


def digest_of(results):
    digest = hashlib.sha256()
    for r in results:
        for part in (r.peaks.to_numpy(), r.filtered, r.threshold, r.response_sd):
            digest.update(part.tobytes())
    return digest.hexdigest()


def independent_part(args, options):
    """One of the independent processes: a warm-up, then a line "ready"; on a
    line from the parent, a plain loop over its share, timed on the clock that
    all processes share (CLOCK_MONOTONIC)."""
    first, count = share(args, args.part, args.parts)
    data = spectra(count, args.channels, seed=1, first=first)
    warm = spectra(64, args.channels, seed=1)
    [morvelt.find_peaks(row, **options) for row in warm]
    print("ready", flush=True)
    sys.stdin.readline()
    start = time.perf_counter()
    results = [morvelt.find_peaks(row, **options) for row in data]
    end = time.perf_counter()
    del results
    return start, end


def measure_independent(args, threads):
    """Wall seconds from the first process's start to the last one's end."""
    command = [sys.executable, __file__, *sys.argv[1:], "--parts", str(threads)]
    parts = [subprocess.Popen([*command, "--part", str(k)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True) for k in range(threads)]
    for p in parts:
        if p.stdout.readline().strip() != "ready":
            sys.exit("python_batch: an independent process failed")
    for p in parts:
        p.stdin.write("go\n")
        p.stdin.flush()
    ends = []
    for p in parts:
        out, _ = p.communicate()
        if p.returncode != 0:
            sys.exit("python_batch: an independent process failed")
        ends.append(json.loads(out))
    return max(e[1] for e in ends) - min(e[0] for e in ends)


def measure(mode, args, options):
    """One timed pass in this process, after a warm-up: wall and CPU seconds."""
    data = spectra(args.spectra, args.channels, seed=1)
    morvelt.find_peaks_many(data[:64], **options)
    [morvelt.find_peaks(row, **options) for row in data[:64]]
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    if mode == "loop":
        results = [morvelt.find_peaks(row, **options) for row in data]
    else:
        results = morvelt.find_peaks_many(data, threads=args.threads, **options)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    # A digest of every result, so that the parent can hold the two ways equal.
    return wall, cpu, digest_of(results)


def measure_interrupt(args, options):
    """Ctrl-C during a batch: the time from the interrupt (_thread.interrupt_main,
    which acts as SIGINT does) to KeyboardInterrupt in the caller, per round.
    The batch is one spectrum many times over (no copies), long enough that
    it is still running when the interrupt comes 0.2 s in."""
    import _thread
    import threading

    row = spectra(1, args.channels, seed=1)[0]
    batch = [row] * args.spectra
    morvelt.find_peaks_many(batch[:64], threads=args.threads, **options)  # warm the workers
    latencies = []
    repeated = 0  # rounds in which the first interrupt was lost
    for _ in range(args.rounds):
        fired = []
        returned = threading.Event()

        def interrupt():
            # Again every 0.1 s: Python drops one that lands in a garbage
            # collector's callback, as a user's Ctrl-C would be.
            while not returned.is_set():
                fired.append(time.perf_counter())
                _thread.interrupt_main()
                returned.wait(0.1)

        timer = threading.Timer(0.2, interrupt)
        timer.start()
        try:
            morvelt.find_peaks_many(batch, threads=args.threads, **options)
        except KeyboardInterrupt:
            latencies.append(time.perf_counter() - fired[0])
            repeated += len(fired) > 1
        else:
            sys.exit("python_batch: the batch ended before the interrupt; give more --spectra")
        finally:
            returned.set()
            timer.cancel()
            timer.join()
    width = f"fwhm {args.fwhm:g}" if options else "automatic width"
    print(f"Ctrl-C in a batch of {args.spectra} x {args.channels}, {width}, "
          f"{args.threads or 'one per core'} threads: KeyboardInterrupt after "
          f"{statistics.median(latencies) * 1e3:.1f} ms (median), "
          f"{max(latencies) * 1e3:.1f} ms (most) over {args.rounds} rounds, "
          f"{repeated} of them needing a second interrupt")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--spectra", type=int, default=10000)
    parser.add_argument("--channels", type=int, default=4096)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=0, help="0: one per core")
    parser.add_argument("--fwhm", type=float, default=6.0,
                        help="the peaks' FWHM; 0 for the automatic width")
    parser.add_argument("--interrupt", action="store_true",
                        help="measure instead how soon a Ctrl-C ends a batch")
    parser.add_argument("--measure", choices=("loop", "batch"), help=argparse.SUPPRESS)
    parser.add_argument("--part", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--parts", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    options = {"fwhm": args.fwhm} if args.fwhm > 0 else {}
    if args.interrupt:
        measure_interrupt(args, options)
        return
    if args.measure:
        print(json.dumps(measure(args.measure, args, options)))
        return
    if args.part is not None:
        print(json.dumps(independent_part(args, options)))
        return

    cores = len(os.sched_getaffinity(0))
    threads = args.threads or cores
    times = {"loop": [], "batch": [], "independent": []}
    batch_cpu = []
    digests = set()
    load_before = os.getloadavg()[0]
    for _ in range(args.rounds):
        for mode in ("loop", "batch"):
            done = subprocess.run([sys.executable, __file__, "--measure", mode, *sys.argv[1:]],
                                  check=True, capture_output=True, text=True)
            wall, cpu, digest = json.loads(done.stdout)
            times[mode].append(wall)
            digests.add(digest)
            if mode == "batch":
                batch_cpu.append(cpu / wall)
        times["independent"].append(measure_independent(args, threads))
    load_after = os.getloadavg()[0]
    if len(digests) != 1:
        sys.exit("python_batch: the batch differs from the loop")

    loop = statistics.median(times["loop"])
    batch = statistics.median(times["batch"])
    independent = statistics.median(times["independent"])
    speedup = loop / batch
    independent_speedup = loop / independent
    width = f"fwhm {args.fwhm:g}" if options else "automatic width"
    print(f"| {args.spectra} x {args.channels}, {width} | {cores} | {threads} "
          f"| {loop:.2f} s ({loop / args.spectra * 1e6:.0f} µs each) "
          f"| {batch:.2f} s ({batch / args.spectra * 1e6:.0f} µs each) "
          f"| {speedup:.1f} | {speedup / cores:.2f} "
          f"| {statistics.median(batch_cpu):.1f} "
          f"| {independent:.2f} s | {independent_speedup:.1f} "
          f"| {speedup / independent_speedup:.2f} "
          f"| {load_before:.1f} / {load_after:.1f} |")
    print(f"# {platform.processor() or platform.machine()}, Python {platform.python_version()}, "
          f"NumPy {np.__version__}, {args.rounds} rounds; goal: the batch's speedup >= 0.8 x "
          f"that of {threads} independent processes", file=sys.stderr)


if __name__ == "__main__":
    main()
