#!/usr/bin/python3
"""Times morvelt.dask against morvelt.find_peaks_many on the same number of cores.

A local cluster of W worker processes (one thread each) searches spectra that
are already on the workers (a Dask array made there and persisted, as one read
from storage by the workers would be) and gathers each spectrum's peak table
with morvelt.dask.compute; find_peaks_many searches the same spectra from
memory in this process on W threads and makes the same tables. Other ways:
the spectra made in the tasks (drawing the counts included), the tables
gathered by the bag's own compute() (one message part per table), and
spectrum files read on the workers (morvelt.dask.find_peaks_files; the file
reading included) against reading them here and find_peaks_many. The ways
alternate over the rounds; the figures are medians. Every way's tables must
be equal bit for bit.

    PYTHONPATH=build/python/package /usr/bin/python3 bench/dask_batch.py \\
        --spectra 20000 --channels 4096 --workers 4 --rounds 3
"""

import argparse
import hashlib
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

import morvelt

ROWS_PER_CHUNK = 500


def rows(seed, first, count, channels):
    """Rows first ... first + count - 1: a chunk of its own seed, made wherever this runs."""
    x = np.arange(channels, dtype=np.float64)
    expected = 300.0 * np.exp(-x / (channels / 3.0)) + 20.0
    for fraction, area in ((0.12, 20000.0), (0.3, 8000.0), (0.6, 5000.0), (0.8, 3000.0)):
        expected += area / (2.5 * np.sqrt(2 * np.pi)) * \
            np.exp(-0.5 * ((x - fraction * channels) / 2.5) ** 2)
    return np.random.default_rng([seed, first]).poisson(
        expected, size=(count, channels)).astype(np.float64)


def table(result):
    return result.peaks


def digest(tables):
    h = hashlib.sha256()
    for t in tables:
        h.update(t.to_numpy().tobytes() if isinstance(t, morvelt.PeakTable) else t.tobytes())
    return h.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--spectra", type=int, default=20000)
    parser.add_argument("--channels", type=int, default=4096)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=2000,
                        help="spectra written as files for the files' ways (0: none)")
    parser.add_argument("--fwhm", type=float, default=6.0)
    args = parser.parse_args()
    try:
        import dask
        import dask.array as da
        import distributed
    except ImportError:
        print("dask_batch: needs Dask and distributed (Debian: python3-distributed)",
              file=sys.stderr)
        sys.exit(77)
    import morvelt.dask

    options = dict(fwhm=args.fwhm)
    firsts = list(range(0, args.spectra, ROWS_PER_CHUNK))
    sizes = [min(ROWS_PER_CHUNK, args.spectra - f) for f in firsts]

    def made_array():
        return da.concatenate([da.from_delayed(dask.delayed(rows)(1, f, n, args.channels),
                                               shape=(n, args.channels), dtype=np.float64)
                               for f, n in zip(firsts, sizes)])

    data = np.concatenate([rows(1, f, n, args.channels) for f, n in zip(firsts, sizes)])
    folder = tempfile.mkdtemp(prefix="morvelt_dask_batch_")
    paths = []
    for k in range(min(args.files, args.spectra)):
        path = os.path.join(folder, f"s{k:05}.txt")
        np.savetxt(path, data[k], fmt="%d")
        paths.append(path)
    files_per_task = max(1, len(paths) // (4 * args.workers))
    load = [os.getloadavg()[0]]
    times = {}
    digests = {}
    try:
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        with cluster, distributed.Client(cluster) as client:
            on_workers = made_array().persist()
            distributed.wait(on_workers)
            # Warm-up: every worker imports the package and searches once.
            morvelt.dask.find_peaks(on_workers[:args.workers * 8].rechunk(8), **options) \
                .map(table).compute()
            morvelt.find_peaks_many(data[:64], threads=args.workers, **options)

            def batch():
                return [table(r) for r in
                        morvelt.find_peaks_many(data, threads=args.workers, **options)]

            def dask_on_workers():
                return morvelt.dask.compute(morvelt.dask.find_peaks(on_workers, **options)
                                            .map(table))

            def dask_made():
                return morvelt.dask.compute(morvelt.dask.find_peaks(made_array(), **options)
                                            .map(table))

            def batch_files():
                return [table(r) for r in
                        morvelt.find_peaks_many([morvelt.read(p) for p in paths],
                                                threads=args.workers, **options)]

            def dask_files():
                return morvelt.dask.compute(morvelt.dask.find_peaks_files(
                    paths, files_per_task=files_per_task, **options).map(table))

            def dask_bag_compute():
                return morvelt.dask.find_peaks(on_workers, **options).map(table).compute()

            ways = {"find_peaks_many": batch, "dask, spectra on the workers": dask_on_workers,
                    "dask, spectra made in the tasks": dask_made,
                    "dask, spectra on the workers, bag.compute()": dask_bag_compute}
            if paths:
                ways.update({"find_peaks_many, files read here": batch_files,
                             "dask, files read on the workers": dask_files})
            for _ in range(args.rounds):
                for name, way in ways.items():
                    start = time.perf_counter()
                    tables = way()
                    times.setdefault(name, []).append(time.perf_counter() - start)
                    digests.setdefault(name, set()).add(digest(tables))
                load.append(os.getloadavg()[0])
            del client
    finally:
        shutil.rmtree(folder)
    if any(digests["find_peaks_many"] != d for name, d in digests.items()
           if "files" not in name) or \
            len(digests["find_peaks_many"]) != 1 or \
            (paths and digests["find_peaks_many, files read here"] !=
             digests["dask, files read on the workers"]):
        sys.exit("dask_batch: the ways' peak tables differ")
    median = {name: statistics.median(t) for name, t in times.items()}
    print(f"{args.spectra} spectra x {args.channels} channels ({len(paths)} as files), fwhm "
          f"{args.fwhm:g}, {args.workers} worker processes or threads, {args.rounds} rounds, "
          f"load average {min(load):.1f} to {max(load):.1f}, "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print()
    print("| way | spectra | time | ÷ find_peaks_many of the same spectra |")
    print("|:--|--:|--:|--:|")
    for name, t in median.items():
        files = "files" in name
        base = median["find_peaks_many, files read here" if files else "find_peaks_many"]
        print(f"| {name} | {len(paths) if files else args.spectra} | {t:.2f} s "
              f"| {t / base:.2f} |")


if __name__ == "__main__":
    main()
