#!/usr/bin/python3
"""Times the filter against NumPy and SciPy doing the same work, in one run.

Each round runs the Google Benchmark binary once over every shape (in random
order) and then times, on the same spectra, numpy.correlate and
scipy.ndimage.correlate1d computing the response and the variance pass (the
correlation with the squared kernel, its square root times -sigma). Rounds
alternate so that drifts of the machine hit both alike; the table, in
Markdown, holds medians over the rounds of the times and of the ratios
measured within each round.

    /usr/bin/python3 bench/compare_numpy.py --bench build/bench/morvelt_bench \
        --rounds 5 --output docs/performance.md
"""

import argparse
import ctypes
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy
import scipy.ndimage

CHANNELS = (1024, 16384, 1048576)
WIDTHS = (2, 4, 10, 20, 40, 80, 160)
SIGMA = 3.0
# Two 256-bit multiplications and two additions per cycle: four taps.
TAPS_PER_CYCLE = 4.0


def spectrum(count, sparse, seed):
    """The same kind of spectrum as the benchmark binary (not the same draws)."""
    rng = np.random.default_rng(seed)
    mean = 20.0 + 200.0 * (1.0 - np.arange(count) / count)
    values = rng.poisson(mean).astype(np.float64)
    if sparse:
        values[rng.random(count) < 0.7] = 0.0
    return values


def kernel(width):
    """The filter kernel as the library builds it."""
    c = 5.546 / width / width
    u = min(int(3.0 * width), 499)
    j = np.arange(-u, u + 1, dtype=np.float64)
    t = (j * c) * j
    return np.exp(t * -0.5) * ((t - 1.0) * c)


def numpy_filter(values, k, k2):
    filtered = np.correlate(values, k, mode="same")
    var = np.correlate(values, k2, mode="same")
    with np.errstate(invalid="ignore"):
        threshold = -(np.sqrt(var) * SIGMA)
    return filtered, threshold


def scipy_filter(values, k, k2):
    filtered = scipy.ndimage.correlate1d(values, k, mode="constant", cval=0.0)
    var = scipy.ndimage.correlate1d(values, k2, mode="constant", cval=0.0)
    with np.errstate(invalid="ignore"):
        threshold = -(np.sqrt(var) * SIGMA)
    return filtered, threshold


def time_call(fn, min_time=0.05):
    """Seconds per call: as many calls as fill min_time, at least one."""
    calls = 0
    start = time.perf_counter()
    while True:
        fn()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_time:
            return elapsed / calls


def check_same_work(library_path):
    """NumPy computes what the library computes (to rounding), so the
    comparison is fair: same taps, same cut-off at the ends."""
    lib = ctypes.CDLL(library_path)
    dll = getattr(lib, "_Z11morvelt_dllPdS_S_S_did")
    ptr = ctypes.POINTER(ctypes.c_double)
    dll.argtypes = [ptr, ptr, ptr, ptr, ctypes.c_double, ctypes.c_int, ctypes.c_double]
    values = spectrum(5000, False, 1)
    filtered = np.zeros_like(values)
    threshold = np.zeros_like(values)
    peaks = np.zeros_like(values)
    as_ptr = lambda a: a.ctypes.data_as(ptr)
    dll(as_ptr(values), as_ptr(filtered), as_ptr(threshold), as_ptr(peaks), SIGMA,
        len(values), 10.0)
    k = kernel(10.0)
    f_np, t_np = numpy_filter(values, k, k * k)
    scale = np.max(np.abs(values)) * np.sum(np.abs(k))
    if not (np.max(np.abs(f_np - filtered)) < 1e-12 * scale and
            np.allclose(t_np, threshold, rtol=1e-12)):
        sys.exit("NumPy's filter differs from the library's: the comparison would be unfair")


def run_benchmark(binary):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        subprocess.run([binary,
                        "--benchmark_filter=^(clock|filter/(scalar|dispatch)|morvelt_)",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_format=json", f"--benchmark_out={path}",
                        "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(path) as f:
            return json.load(f)
    finally:
        os.unlink(path)


def shape_key(name):
    # e.g. filter/dispatch/channels:16384/width:4/sparse:1/min_time:0.050
    parts = name.split("/")
    fields = dict(p.split(":") for p in parts[2:] if ":" in p)
    return ("/".join(parts[:2]), int(fields["channels"]), int(fields["width"]),
            int(fields["sparse"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="path of the morvelt_bench binary")
    parser.add_argument("--library", help="path of libmorvelt.so, to check that NumPy does "
                        "the same work (default: next to the benchmark's build)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--output", help="Markdown file to write (default: standard output)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if not os.access(args.bench, os.X_OK):
        parser.error(f"{args.bench} is not an executable benchmark binary")
    library = args.library or os.path.join(os.path.dirname(os.path.abspath(args.bench)),
                                           "..", "src", "libmorvelt.so")
    if os.path.exists(library):
        check_same_work(library)

    inputs = {}
    for count in CHANNELS:
        for sparse in (0, 1):
            inputs[count, sparse] = spectrum(count, sparse, count * 2 + sparse)
    kernels = {w: kernel(float(w)) for w in WIDTHS}

    samples = {}  # (kind, channels, width, sparse) -> [seconds per call]
    clock = []
    for r in range(args.rounds):
        print(f"round {r + 1}/{args.rounds}: benchmark binary", file=sys.stderr)
        for b in run_benchmark(args.bench)["benchmarks"]:
            if b["name"] == "clock":
                clock.append(b["GHz"])
                continue
            seconds = b["real_time"] * {"us": 1e-6, "ms": 1e-3, "ns": 1e-9}[b["time_unit"]]
            samples.setdefault(shape_key(b["run_name"]), []).append(seconds)
        print(f"round {r + 1}/{args.rounds}: NumPy and SciPy", file=sys.stderr)
        for (count, sparse), values in inputs.items():
            for w, k in kernels.items():
                k2 = k * k
                for kind, fn in (("numpy", numpy_filter), ("scipy", scipy_filter)):
                    seconds = time_call(lambda: fn(values, k, k2))
                    samples.setdefault((kind, count, w, sparse), []).append(seconds)

    med = {key: statistics.median(v) for key, v in samples.items()}

    def ratio(slow, fast, key):
        """Median over rounds of the ratio within each round: drifts of the
        machine between rounds cancel."""
        return statistics.median(s / f for s, f in zip(samples[(slow,) + key],
                                                        samples[(fast,) + key]))

    # The fastest clock seen in the run: the strictest limit.
    ghz = max(clock)
    limit_ns = 1.0 / (TAPS_PER_CYCLE * ghz)

    def ns_per_tap(kind, count, w, sparse):
        return med[kind, count, w, sparse] * 1e9 / (count * (2 * int(3 * w) + 1))

    lines = []
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    lines.append(f"Run of {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} on {cpu}, "
                 f"{os.cpu_count()} cores (single thread), highest measured clock {ghz:.2f} GHz "
                 f"(median {statistics.median(clock):.2f}), "
                 f"so the four-taps-per-cycle limit is {limit_ns:.3f} ns per tap; "
                 f"{args.rounds} rounds; ratios are medians of the ratios within each "
                 f"round, times medians over the rounds; NumPy {np.__version__}, "
                 f"SciPy {scipy.__version__}, Python {platform.python_version()}.")
    lines.append("")
    lines.append("| channels | width | spectrum | filter ns/tap | × scalar filter "
                 "| of limit | × NumPy | × SciPy | morvelt_dll × scalar build "
                 "| morvelt_fwhm × scalar build |")
    lines.append("|---:|---:|:--|---:|---:|---:|---:|---:|---:|---:|")
    for count in CHANNELS:
        for w in WIDTHS:
            for sparse in (0, 1):
                key = (count, w, sparse)
                lines.append(
                    f"| {count} | {w} | {'70 % zeros' if sparse else 'dense'} "
                    f"| {ns_per_tap('filter/dispatch', *key):.3f} "
                    f"| {ratio('filter/scalar', 'filter/dispatch', key):.1f} "
                    f"| {limit_ns / ns_per_tap('filter/dispatch', *key) * 100:.0f} % "
                    f"| {ratio('numpy', 'filter/dispatch', key):.1f} "
                    f"| {ratio('scipy', 'filter/dispatch', key):.1f} "
                    f"| {ratio('morvelt_dll/scalar', 'morvelt_dll/fast', key):.1f} "
                    f"| {ratio('morvelt_fwhm/scalar', 'morvelt_fwhm/fast', key):.1f} |")
    lines.append("")
    lines.append("Absolute medians, ns per tap and channel:")
    lines.append("")
    lines.append("| channels | width | spectrum | scalar filter | filter | morvelt_dll "
                 "| morvelt_dll scalar | morvelt_fwhm | morvelt_fwhm scalar | NumPy | SciPy |")
    lines.append("|---:|---:|:--|---:|---:|---:|---:|---:|---:|---:|---:|")
    kinds = ("filter/scalar", "filter/dispatch", "morvelt_dll/fast", "morvelt_dll/scalar",
             "morvelt_fwhm/fast", "morvelt_fwhm/scalar", "numpy", "scipy")
    for count in CHANNELS:
        for w in WIDTHS:
            for sparse in (0, 1):
                cells = " | ".join(f"{ns_per_tap(k, count, w, sparse):.3f}" for k in kinds)
                lines.append(f"| {count} | {w} | {'70 % zeros' if sparse else 'dense'} "
                             f"| {cells} |")
    text = "\n".join(lines) + "\n"
    if not args.output:
        sys.stdout.write(text)
        return
    # An existing page keeps its prose: only the part between the markers is replaced.
    begin, end = "<!-- results begin -->\n", "<!-- results end -->"
    page = ""
    if os.path.exists(args.output):
        with open(args.output) as f:
            page = f.read()
    if begin in page and end in page:
        head, rest = page.split(begin, 1)
        text = head + begin + text + end + rest.split(end, 1)[1]
    with open(args.output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
