#!/usr/bin/python3
"""Times what users run: the layer's search per channel from 2^10 to 2^24 channels,
beside the library's own call and SciPy's gaussian_filter1d + find_peaks route, in one run.

For each size, FWHM (3 and 12) and kind of spectrum (ordinary: a line every
341 channels on a falling continuum; peak-dense: a line every 3 FWHM) it times,
single-threaded:

  given        morvelt.find_peaks(counts, fwhm=F)
  given, no fit  the same with fit=False
  automatic    morvelt.find_peaks(counts) (the width estimated), and with fit=False
  exact call   morvelt.find_peaks(counts, kernel_width=F), the library's call as it is
  library      the exported morvelt_dll itself (ctypes), kernel width F
  SciPy        scipy.ndimage.gaussian_filter1d (sigma F / 2.3548) + scipy.signal.find_peaks,
               keeping maxima whose prominence reaches 3 SD of the smoothed counts

Each measurement repeats calls over seeded spectra in rotation (a new draw each
call, the same draws in every round) until it has taken --min-time; the ways
alternate in random order within a round, the figures are medians over the
rounds of ns per channel and of the ratios within each round. The exact call's
filtered response must equal the library's bit for bit. *found* is the share
of true lines with a reported peak within half a FWHM of its centre.

    PYTHONPATH=build/python/package /usr/bin/python3 bench/layer_scaling.py --rounds 3
    ... --quick      # up to 2^16 channels, one round: a smoke test
"""

import argparse
import ctypes
import os
import random
import statistics
import sys
import time

import numpy as np

import morvelt

try:
    import scipy
    import scipy.ndimage
    import scipy.signal
except ImportError:
    print("layer_scaling: needs SciPy (Debian: python3-scipy)", file=sys.stderr)
    sys.exit(77)

SPECTRA_PER_SHAPE = 3  # in rotation, each round starting at the next
ORDINARY_SPACING = 341  # channels between lines: twelve in 4,096
SIGMA = 3.0


def make_spectrum(count, fwhm, dense, seed):
    rng = np.random.default_rng(seed)
    x = np.arange(count, dtype=np.float64)
    expected = 20.0 + 200.0 * np.exp(-x / (count / 3.0))
    spacing = 3.0 * fwhm if dense else ORDINARY_SPACING
    first = 8.0 * fwhm
    centres = np.arange(first, count - first, spacing) + rng.uniform(-0.25, 0.25)
    areas = rng.uniform(300.0, 3000.0, len(centres)) if dense else \
        rng.uniform(500.0, 20000.0, len(centres))
    s = fwhm / 2.3548
    reach = int(5 * s) + 2
    for c, a in zip(centres, areas):
        lo, hi = max(0, int(c) - reach), min(count, int(c) + reach + 1)
        expected[lo:hi] += a / (s * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x[lo:hi] - c) / s) ** 2)
    return rng.poisson(expected).astype(np.float64), centres


def nearest_distance(points, to):
    """Distance from each of points to the nearest of to (sorted)."""
    if len(to) == 0:
        return np.full(len(points), np.inf)
    if len(to) == 1:
        return np.abs(points - to[0])
    at = np.clip(np.searchsorted(to, points), 1, len(to) - 1)
    return np.minimum(np.abs(to[at - 1] - points), np.abs(to[at] - points))


def found_share(channels, centres, fwhm):
    """Share of true centres with a reported peak within half a FWHM, and the
    reported peaks farther than that from every true centre, per true centre."""
    found = np.sort(np.asarray(channels, dtype=np.float64))
    hits = float(np.mean(nearest_distance(centres, found) <= 0.5 * fwhm))
    false = float(np.sum(nearest_distance(found, np.sort(centres)) > 0.5 * fwhm)) / len(centres)
    return hits, false


class Library:
    def __init__(self):
        lib = ctypes.CDLL(morvelt.library_path())
        self.dll = getattr(lib, "_Z11morvelt_dllPdS_S_S_did")
        ptr = ctypes.POINTER(ctypes.c_double)
        self.dll.argtypes = [ptr, ptr, ptr, ptr, ctypes.c_double, ctypes.c_int, ctypes.c_double]
        self.ptr = ptr

    def call(self, counts, width):
        n = len(counts)
        filtered, threshold, peaks = np.empty(n), np.empty(n), np.empty(n)
        p = lambda a: a.ctypes.data_as(self.ptr)
        self.dll(p(counts), p(filtered), p(threshold), p(peaks), SIGMA, n, width)
        return filtered


def scipy_route(counts, fwhm):
    s = fwhm / 2.3548
    smoothed = scipy.ndimage.gaussian_filter1d(counts, s)
    at, props = scipy.signal.find_peaks(smoothed, prominence=0.0)
    # Poisson noise of the smoothed counts: var = mean / (2 sqrt(pi) s).
    sd = np.sqrt(np.maximum(smoothed[at], 1.0) / (2.0 * np.sqrt(np.pi) * s))
    return at[props["prominences"] >= SIGMA * sd]


def ways(library, fwhm):
    return {
        "given": lambda c: morvelt.find_peaks(c, fwhm=fwhm).peaks.channel,
        "given, no fit": lambda c: morvelt.find_peaks(c, fwhm=fwhm, fit=False).peaks.channel,
        "automatic": lambda c: morvelt.find_peaks(c).peaks.channel,
        "automatic, no fit": lambda c: morvelt.find_peaks(c, fit=False).peaks.channel,
        "exact call": lambda c: morvelt.find_peaks(c, kernel_width=fwhm).peaks.channel,
        "library": lambda c: library.call(c, fwhm),
        "SciPy": lambda c: scipy_route(c, fwhm),
    }


def time_way(fn, spectra, min_time, first):
    """Seconds per call, rotating the spectra from `first` on (each round
    starts at another); at least one call."""
    calls = 0
    start = time.perf_counter()
    while True:
        fn(spectra[(first + calls) % len(spectra)][0])
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_time:
            return elapsed / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="2^10 to 2^16 channels, one round")
    parser.add_argument("--max-log2", type=int, default=24)
    parser.add_argument("--dense-max-log2", type=int, default=16,
                        help="largest peak-dense spectrum (a line every 3 FWHM)")
    parser.add_argument("--step", type=int, default=2, help="log2 steps between sizes")
    parser.add_argument("--fwhm", type=float, nargs="+", default=[3.0, 12.0])
    parser.add_argument("--min-time", type=float, default=0.2)
    args = parser.parse_args()
    if args.quick:
        args.max_log2, args.rounds = min(args.max_log2, 16), 1
        args.dense_max_log2 = min(args.dense_max_log2, args.max_log2)
        args.min_time = min(args.min_time, 0.01)
    library = Library()
    shapes = []
    for log2 in range(10, args.max_log2 + 1, args.step):
        for fwhm in args.fwhm:
            for dense in (False, True):
                if dense and log2 > args.dense_max_log2:
                    continue
                shapes.append((1 << log2, fwhm, dense))
    spectra = {shape: [make_spectrum(shape[0], shape[1], shape[2], seed)
                       for seed in range(SPECTRA_PER_SHAPE)] for shape in shapes}
    names = list(ways(library, 3.0))

    # The exact call gives the library's own response, and everyone's found share.
    found = {}
    for shape in shapes:
        count, fwhm, dense = shape
        counts, centres = spectra[shape][0]
        w = ways(library, fwhm)
        exact = morvelt.find_peaks(counts, kernel_width=fwhm)
        if exact.filtered.tobytes() != library.call(counts, fwhm).tobytes():
            sys.exit(f"layer_scaling: the exact call differs from the library at {shape}")
        for name in names:
            if name != "library":
                found[shape, name] = found_share(w[name](counts), centres, fwhm)

    seconds = {}
    load = [os.getloadavg()[0]]
    for r in range(args.rounds):
        print(f"round {r + 1}/{args.rounds}", file=sys.stderr)
        order = [(shape, name) for shape in shapes for name in names]
        random.Random(r).shuffle(order)
        for shape, name in order:
            fn = ways(library, shape[1])[name]
            seconds.setdefault((shape, name), []).append(
                time_way(fn, spectra[shape], args.min_time, r))
        load.append(os.getloadavg()[0])

    def ns(shape, name):
        return statistics.median(seconds[shape, name]) * 1e9 / shape[0]

    def ratio(shape, a, b):
        return statistics.median(x / y for x, y in zip(seconds[shape, a], seconds[shape, b]))

    print(f"Run of {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {args.rounds} rounds, "
          f"min time {args.min_time:g} s, load average {min(load):.1f} to {max(load):.1f}; "
          f"NumPy {np.__version__}, SciPy {scipy.__version__}, morvelt {morvelt.__version__}.")
    print()
    header = ["channels", "FWHM", "spectrum"] + [f"{n} ns/ch" for n in names] + \
        ["exact ÷ library", "automatic ÷ given", "SciPy ÷ given", "SciPy ÷ given, no fit",
         "found: given", "given, no fit", "automatic", "SciPy",
         "false per line: given", "given, no fit", "SciPy"]
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---:" if h != "spectrum" else ":--" for h in header) + "|")
    for shape in shapes:
        count, fwhm, dense = shape
        row = [str(count), f"{fwhm:g}", "a line every 3 FWHM" if dense else "ordinary"]
        row += [f"{ns(shape, n):.1f}" for n in names]
        row += [f"{ratio(shape, 'exact call', 'library'):.2f}",
                f"{ratio(shape, 'automatic', 'given'):.2f}",
                f"{ratio(shape, 'SciPy', 'given'):.2f}",
                f"{ratio(shape, 'SciPy', 'given, no fit'):.2f}"]
        row += [f"{found[shape, n][0] * 100:.0f} %"
                for n in ("given", "given, no fit", "automatic", "SciPy")]
        row += [f"{found[shape, n][1]:.2f}" for n in ("given", "given, no fit", "SciPy")]
        print("| " + " | ".join(row) + " |")

    # The scaling goals, per FWHM.
    print()
    for fwhm in args.fwhm:
        sizes = sorted({s[0] for s in shapes if s[1] == fwhm and not s[2]})
        base = 1 << 14
        for name in ("given", "given, no fit"):
            if base in sizes:
                top = sizes[-1]
                print(f"FWHM {fwhm:g}, {name}: per channel at {top} ÷ at {base}: "
                      f"{ns((top, fwhm, False), name) / ns((base, fwhm, False), name):.2f}")
            dense = [(ns((c, fwhm, True), name) / ns((c, fwhm, False), name), c)
                     for c in sizes if (c, fwhm, True) in spectra]
            if dense:
                print(f"FWHM {fwhm:g}, {name}: peak-dense ÷ ordinary "
                      + ", ".join(f"{q:.0f} ({c})" for q, c in dense))

if __name__ == "__main__":
    main()
