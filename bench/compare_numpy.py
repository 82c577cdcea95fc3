#!/usr/bin/python3
"""Times the filter against NumPy and SciPy doing the same work, and the whole
exported calls against their limit, the scalar build and, if given, an
earlier build of the library, in one run.

Each round runs the Google Benchmark binary once over every shape (in random
order) and then times, on spectra of the same kind, numpy.correlate and
scipy.ndimage.correlate1d computing the response and the variance pass (the
correlation with the squared kernel, its square root times -sigma). Rounds
alternate so that drifts of the machine hit both alike; the tables, in
Markdown, hold medians over the rounds of the times and of the ratios
measured within each round.

    /usr/bin/python3 bench/compare_numpy.py --bench build/bench/morvelt_bench \
        --rounds 5 --baseline /path/to/earlier/libmorvelt.so --output docs/performance.md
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
HALF_WIDTHS = (6, 12, 30, 60, 120, 240, 499)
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


def kernel_width(half_width):
    """The width the benchmark binary builds the kernel of half-width U from."""
    return (half_width + 0.5) / 3.0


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


def run_benchmark(binary, baseline, channels):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    environment = dict(os.environ)
    environment.pop("MORVELT_BENCH_BASELINE", None)
    if baseline:
        environment["MORVELT_BENCH_BASELINE"] = baseline
    try:
        subprocess.run([binary,
                        "--benchmark_filter=^(clock|sqrt|(locator/|filter/(scalar|dispatch)|"
                        "morvelt_).*/channels:(" + "|".join(map(str, channels)) + ")/)",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_format=json", f"--benchmark_out={path}",
                        "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, env=environment)
        with open(path) as f:
            return json.load(f)
    finally:
        os.unlink(path)


def shape_key(name):
    # e.g. filter/dispatch/channels:16384/half_width:12/sparse:1/min_time:0.050
    parts = name.split("/")
    fields = dict(p.split(":") for p in parts[2:] if ":" in p)
    return ("/".join(parts[:2]), int(fields["channels"]), int(fields["half_width"]),
            int(fields["sparse"]))


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---:" if h != "spectrum" else ":--" for h in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="path of the morvelt_bench binary")
    parser.add_argument("--library", help="path of libmorvelt.so, to check that NumPy does "
                        "the same work (default: next to the benchmark's build)")
    parser.add_argument("--baseline", help="an earlier build of libmorvelt.so to time beside "
                        "this one (the column × earlier build)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--channels", type=int, nargs="+", choices=CHANNELS, default=CHANNELS,
                        help="spectrum sizes to run (default: all)")
    parser.add_argument("--output", help="Markdown file to write (default: standard output)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if not os.access(args.bench, os.X_OK):
        parser.error(f"{args.bench} is not an executable benchmark binary")
    if args.baseline and not os.path.exists(args.baseline):
        parser.error(f"{args.baseline} does not exist")
    library = args.library or os.path.join(os.path.dirname(os.path.abspath(args.bench)),
                                           "..", "src", "libmorvelt.so")
    if os.path.exists(library):
        check_same_work(library)

    inputs = {}
    for count in args.channels:
        for sparse in (0, 1):
            inputs[count, sparse] = spectrum(count, sparse, count * 2 + sparse)
    kernels = {u: kernel(kernel_width(u)) for u in HALF_WIDTHS}

    samples = {}  # (kind, channels, half_width, sparse) -> [seconds per call]
    per_tap = {}  # the same keys -> [the benchmark's own ns_per_tap]
    extra = {}  # (kind, channels, half_width, sparse, counter) -> [value]
    clock = []
    sqrt_cycles = []  # cycles per channel of the square root, each round at its clock
    for r in range(args.rounds):
        print(f"round {r + 1}/{args.rounds}: benchmark binary", file=sys.stderr)
        results = run_benchmark(args.bench, args.baseline, args.channels)["benchmarks"]
        round_clock = next(b["GHz"] for b in results if b["name"] == "clock")
        clock.append(round_clock)
        for b in results:
            if b["name"] == "clock":
                continue
            if b["name"] == "sqrt":
                sqrt_cycles.append(b["ns_per_channel"] * round_clock)
                continue
            key = shape_key(b["run_name"])
            seconds = b["real_time"] * {"us": 1e-6, "ms": 1e-3, "ns": 1e-9}[b["time_unit"]]
            samples.setdefault(key, []).append(seconds)
            per_tap.setdefault(key, []).append(b["ns_per_tap"])
            for counter in ("ns_per_channel", "peak_share"):
                if counter in b:
                    extra.setdefault(key + (counter,), []).append(b[counter])
        print(f"round {r + 1}/{args.rounds}: NumPy and SciPy", file=sys.stderr)
        for (count, sparse), values in inputs.items():
            for u, k in kernels.items():
                k2 = k * k
                for kind, fn in (("numpy", numpy_filter), ("scipy", scipy_filter)):
                    seconds = time_call(lambda: fn(values, k, k2))
                    samples.setdefault((kind, count, u, sparse), []).append(seconds)
                    per_tap.setdefault((kind, count, u, sparse), []).append(
                        seconds * 1e9 / (count * (2 * u + 1)))

    have_baseline = any(k[0] == "morvelt_fwhm/baseline" for k in samples)

    def ratio(slow, fast, key):
        """Median over rounds of the ratio within each round: drifts of the
        machine between rounds cancel."""
        return statistics.median(s / f for s, f in zip(per_tap[(slow,) + key],
                                                        per_tap[(fast,) + key]))

    def ns_per_tap(kind, key):
        return statistics.median(per_tap[(kind,) + key])

    def median_extra(kind, key, counter):
        return statistics.median(extra[(kind,) + key + (counter,)])

    # The fastest clock seen in the run: the strictest limit.
    ghz = max(clock)
    limit_ns = 1.0 / (TAPS_PER_CYCLE * ghz)
    sqrt_per_channel = statistics.median(sqrt_cycles)

    def limit_with_sqrt(u):
        """ns per tap when each channel also pays the square root's cycles."""
        taps = 2 * u + 1
        return (taps / TAPS_PER_CYCLE + sqrt_per_channel) / ghz / taps

    def spectrum_name(sparse):
        return "70 % zeros" if sparse else "dense"

    keys = [(count, u, sparse) for count in args.channels for u in HALF_WIDTHS
            for sparse in (0, 1)]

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
                 f"so the four-taps-per-cycle limit is {limit_ns:.3f} ns per tap; the exact "
                 f"square root takes {sqrt_per_channel:.2f} cycles per channel; "
                 f"{args.rounds} rounds; ratios are medians of the ratios within each "
                 f"round, times medians over the rounds; every benchmark rotates seeded "
                 f"spectra; NumPy {np.__version__}, SciPy {scipy.__version__}, "
                 f"Python {platform.python_version()}.")
    lines.append("")
    lines.append("The filter (`filter_range`):")
    lines.append("")
    rows = []
    for key in keys:
        count, u, sparse = key
        f = ns_per_tap("filter/dispatch", key)
        rows.append([str(count), str(u), spectrum_name(sparse), f"{f:.3f}",
                     f"{ratio('filter/scalar', 'filter/dispatch', key):.1f}",
                     f"{limit_ns / f * 100:.0f} %", f"{limit_with_sqrt(u) / f * 100:.0f} %",
                     f"{ratio('numpy', 'filter/dispatch', key):.1f}",
                     f"{ratio('scipy', 'filter/dispatch', key):.1f}"])
    lines += markdown_table(["channels", "U", "spectrum", "ns/tap", "× scalar filter",
                             "of limit", "of limit with √", "× NumPy", "× SciPy"], rows)
    lines.append("")
    lines.append("The whole exported calls:")
    lines.append("")
    rows = []
    for key in keys:
        count, u, sparse = key
        d = ns_per_tap("morvelt_dll/fast", key)
        fw = ns_per_tap("morvelt_fwhm/fast", key)
        row = [str(count), str(u), spectrum_name(sparse), f"{d:.3f}",
               f"{limit_ns / d * 100:.0f} %", f"{limit_with_sqrt(u) / d * 100:.0f} %",
               f"{ratio('morvelt_dll/scalar', 'morvelt_dll/fast', key):.1f}", f"{fw:.3f}",
               f"{ratio('morvelt_fwhm/fast', 'morvelt_dll/fast', key):.2f}",
               f"{ratio('morvelt_fwhm/scalar', 'morvelt_fwhm/fast', key):.1f}"]
        if have_baseline:
            row.append(f"{ratio('morvelt_fwhm/baseline', 'morvelt_fwhm/fast', key):.2f}")
            row.append(f"{ratio('morvelt_dll/baseline', 'morvelt_dll/fast', key):.2f}")
        row.append(f"{ratio('morvelt_fwhm_rising/fast', 'morvelt_dll/fast', key):.2f}")
        rows.append(row)
    header = ["channels", "U", "spectrum", "morvelt_dll ns/tap", "of limit", "of limit with √",
              "× scalar build", "morvelt_fwhm ns/tap", "per tap ÷ morvelt_dll",
              "× scalar build"]
    if have_baseline:
        header += ["morvelt_fwhm × earlier build", "morvelt_dll × earlier build"]
    header.append("rising model per tap ÷ morvelt_dll")
    lines += markdown_table(header, rows)
    lines.append("")
    lines.append("The peak locator alone, on the responses of the filter above:")
    lines.append("")
    rows = []
    for key in keys:
        count, u, sparse = key
        fast = median_extra("locator/fast", key, "ns_per_channel")
        plain = median_extra("locator/scalar", key, "ns_per_channel")
        call = median_extra("morvelt_dll/fast", key, "ns_per_channel")
        rows.append([str(count), str(u), spectrum_name(sparse),
                     f"{median_extra('locator/fast', key, 'peak_share') * 100:.1f} %",
                     f"{fast:.2f}", f"{plain:.2f}",
                     f"{ratio('locator/scalar', 'locator/fast', key):.1f}",
                     f"{fast / call * 100:.0f} %"])
    lines += markdown_table(["channels", "U", "spectrum", "peaks", "ns/channel",
                             "plain loop ns/channel", "× plain loop", "of a morvelt_dll call"],
                            rows)
    lines.append("")
    lines.append("Absolute medians, ns per tap and channel (the rising model per tap of its "
                 "blocks' kernels):")
    lines.append("")
    kinds = ["filter/scalar", "filter/dispatch", "morvelt_dll/fast", "morvelt_dll/scalar",
             "morvelt_fwhm/fast", "morvelt_fwhm/scalar", "morvelt_fwhm_rising/fast"]
    names = ["scalar filter", "filter", "morvelt_dll", "morvelt_dll scalar", "morvelt_fwhm",
             "morvelt_fwhm scalar", "morvelt_fwhm rising"]
    if have_baseline:
        kinds += ["morvelt_dll/baseline", "morvelt_fwhm/baseline"]
        names += ["morvelt_dll earlier", "morvelt_fwhm earlier"]
    kinds += ["numpy", "scipy"]
    names += ["NumPy", "SciPy"]
    rows = []
    for key in keys:
        count, u, sparse = key
        rows.append([str(count), str(u), spectrum_name(sparse)] +
                    [f"{ns_per_tap(k, key):.3f}" for k in kinds])
    lines += markdown_table(["channels", "U", "spectrum"] + names, rows)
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
