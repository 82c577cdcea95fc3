"""Arguments: the layer's table (tests/data/analysis_arguments.txt), which the C++
tests read too, and what only Python can get wrong: types, shapes, sizes, copies."""

import os
import subprocess
import sys
import tracemalloc
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest
from conftest import data_file

import morvelt

LISTS = ("resolution", "library_resolution", "counts", "calibration")


def read_argument_table(path):
    cases = []
    for line in open(path):
        line = line.split("#")[0].strip()
        if not line:
            continue
        name, options, expected = (field.strip() for field in line.split("|"))
        kwargs = {}
        for item in options.split():
            key, value = item.split("=", 1)
            if key in LISTS:
                kwargs[key] = [float(v) for v in value.split(",") if v]
            elif key in ("block_span", "first_channel"):
                kwargs[key] = int(value)
            else:
                kwargs[key] = float(value)
        error = expected.split()[1] if expected.startswith("error") else None
        cases.append(pytest.param(kwargs, error, id=name))
    return cases


@pytest.mark.parametrize("kwargs, error", read_argument_table(
    data_file("analysis_arguments.txt")))
def test_argument_table(kwargs, error):
    counts = np.array(kwargs.pop("counts", [50.0] * 300))
    calibration = kwargs.pop("calibration", None)
    first_channel = kwargs.pop("first_channel", 0)
    spectrum = morvelt.Spectrum(counts, calibration=calibration, first_channel=first_channel) \
        if calibration or first_channel else counts
    if error is None:
        morvelt.find_peaks(spectrum, **kwargs)
        return
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks(spectrum, **kwargs)
    assert raised.value.argument == error
    assert str(raised.value).startswith(error)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("counts, kwargs, argument", [
    ([50.0] * 300, dict(fwhm="4"), "fwhm"),
    ([50.0] * 300, dict(sigma=None), "sigma"),
    ([50.0] * 300, dict(resolution=[2, 0.1]), "resolution"),
    ([50.0] * 300, dict(resolution=4.0), "resolution"),
    ([50.0] * 300, dict(library_resolution=[2, 0, 0], block_span=256.0), "block_span"),
    ([50.0] * 300, dict(library_resolution=[2, 0, 0], block_span=2**31), "block_span"),
    (np.ones((2, 300)), {}, "counts"),
    (np.float64(5.0), {}, "counts"),
    (["a", "b"], {}, "counts"),
    (np.ones(300, dtype=complex), {}, "counts"),
    ([[1.0, 2.0], [3.0]], {}, "counts"),
    (morvelt.Spectrum([5.0, -1.0, 5.0]), {}, "counts"),
    (morvelt.Spectrum([5.0] * 300, calibration=("a", 1.0)), {}, "calibration"),
    (morvelt.Spectrum([5.0] * 300, first_channel=1.5), {}, "first_channel"),
    (morvelt.Spectrum([5.0] * 300, fwhm_calibration=(("x",), False)), {}, "fwhm_calibration"),
], ids=["fwhm_string", "sigma_none", "resolution_two", "resolution_scalar", "block_span_float",
        "block_span_past_int", "counts_2d", "counts_scalar", "counts_strings", "counts_complex",
        "counts_ragged", "spectrum_counts", "spectrum_calibration", "spectrum_first_channel",
        "spectrum_fwhm_calibration"])
def test_python_values_the_layer_cannot_see(counts, kwargs, argument):
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks(counts, **kwargs)
    assert raised.value.argument == argument


def test_oversized_counts_refused_before_conversion():
    # 2^31 float32 channels, no memory behind them: converting them would take 16 GiB.
    counts = np.broadcast_to(np.float32(1.0), (2**31,))
    tracemalloc.start()
    try:
        with pytest.raises(morvelt.ArgumentError) as raised:
            morvelt.find_peaks(counts, fwhm=4)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert raised.value.argument == "counts"
    assert peak < 1 << 20
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks_many(np.broadcast_to(np.float32(1.0), (2, 2**31)), fwhm=4)
    assert raised.value.argument == "spectra"


def converted_bytes(counts):
    """The most memory NumPy allocated during one search (the layer's own vectors
    are not NumPy's)."""
    tracemalloc.start()
    try:
        morvelt.find_peaks(counts, fwhm=4)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def test_contiguous_float64_is_not_copied():
    n = 1 << 20
    counts = np.full(n, 50.0)
    assert converted_bytes(counts) < n
    # The others are converted once, which the same measure sees.
    assert converted_bytes(counts.astype(np.float32)) >= 8 * n
    assert converted_bytes(np.full(2 * n, 50.0)[::2]) >= 8 * n


def test_bad_spectrum_in_a_batch_is_named():
    good = np.full(100, 5.0)
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks_many([good, good, [1.0, -1.0]], fwhm=4)
    assert raised.value.argument == "spectra[2]"
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks_many([good, np.ones((2, 2))], fwhm=4)
    assert raised.value.argument == "spectra[1]"
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks_many([good], fwhm=4, threads=-1)
    assert raised.value.argument == "threads"


def search_with(argument, value):
    """One call that hands `value` to `argument`, every other argument fine."""
    counts = np.full(300, 50.0)
    if argument == "threads":
        return morvelt.find_peaks_many([counts], fwhm=4, threads=value)
    if argument == "block_span":
        return morvelt.find_peaks(counts, library_resolution=(4, 0, 0), block_span=value)
    if argument == "resolution":
        return morvelt.find_peaks(counts, resolution=value)
    if argument == "counts":
        return morvelt.find_peaks(value, fwhm=4)
    if argument == "spectra":
        return morvelt.find_peaks_many(value, fwhm=4)
    if argument in ("first_channel", "live_time", "calibration"):
        return morvelt.find_peaks(morvelt.Spectrum(counts, **{argument: value}), fwhm=4)
    if argument == "fwhm_calibration":
        return morvelt.find_peaks(morvelt.Spectrum(counts, fwhm_calibration=((4.0,), value)))
    options = {"fwhm": 4} if argument in ("sigma", "include_flagged", "fit") else {}
    return morvelt.find_peaks(counts, **options, **{argument: value})


# One rule per kind of argument, whatever the Python type: a number is an int,
# a float or a NumPy number (not bool, not text); an integer the same without
# fractions; a flag True or False.
@pytest.mark.parametrize("argument, value, accepted", [
    ("fwhm", 4, True), ("fwhm", 4.0, True), ("fwhm", np.float32(4), True),
    ("fwhm", np.int64(4), True), ("fwhm", Decimal(4), True), ("fwhm", Fraction(4), True),
    ("fwhm", np.array(4.0), True),
    ("fwhm", "4", False), ("fwhm", b"4", False), ("fwhm", True, False), ("fwhm", np.True_, False),
    ("fwhm", [4.0], False), ("fwhm", 4 + 0j, False),
    ("sigma", 3, True), ("sigma", None, False), ("sigma", False, False), ("sigma", "3", False),
    ("resolution", (4, 0, 0), True), ("resolution", np.array([4.0, 0, 0]), True),
    ("resolution", ("4", 0, 0), False), ("resolution", (True, 0, 0), False),
    ("resolution", "400", False),
    ("block_span", 256, True), ("block_span", np.int32(256), True),
    ("block_span", 256.0, False), ("block_span", True, False), ("block_span", "256", False),
    ("threads", 2, True), ("threads", np.int64(2), True), ("threads", None, True),
    ("threads", 0, True), ("threads", 2000, True),
    ("threads", True, False), ("threads", 2.0, False), ("threads", "2", False),
    ("threads", -1, False),
    ("include_flagged", True, True), ("include_flagged", False, True),
    ("include_flagged", np.True_, True),
    ("include_flagged", "no", False), ("include_flagged", 1, False),
    ("include_flagged", None, False),
    ("fit", False, True), ("fit", np.False_, True), ("fit", 0, False), ("fit", "no", False),
    ("first_channel", 7, True), ("first_channel", np.int16(7), True),
    ("first_channel", True, False), ("first_channel", 7.0, False),
    ("live_time", 10, True), ("live_time", np.float32(10), True), ("live_time", "10", False),
    ("calibration", (0, 0.5), True), ("calibration", ("0", 0.5), False),
    ("fwhm_calibration", True, True), ("fwhm_calibration", "yes", False),
    ("counts", [5, 6.0, np.float32(7)] * 100, True),
    ("counts", np.array([Decimal(5), 6.0] * 150, dtype=object), True),
    ("counts", ["5", "6"] * 150, False),
    ("counts", np.array(["5", "6"] * 150, dtype=object), False),
    ("counts", np.array([5.0, True] * 150, dtype=object), False),
    ("counts", np.ones(300, dtype=bool), False),
    ("counts", np.array(["5", "6"] * 150), False),
    ("spectra", np.array([[5.0] * 300, ["5"] * 300], dtype=object), False),
    ("spectra", [[5.0] * 300, ["5"] * 300], False),
    ("spectra", "spectra", False),
])
def test_one_conversion_per_kind_of_argument(argument, value, accepted):
    if accepted:
        search_with(argument, value)
        return
    with pytest.raises(morvelt.ArgumentError) as raised:
        search_with(argument, value)
    assert raised.value.argument.split("[")[0] == argument, raised.value


def test_out_of_memory_stays_memory_error(tmp_path):
    # A conversion that needs more memory than the process may have: 2^27
    # float32 channels, no memory behind them, become 1 GiB of float64.
    script = tmp_path / "memory.py"
    script.write_text(
        "import resource, sys, numpy as np, morvelt\n"
        "counts = np.broadcast_to(np.float32(1.0), (2**27,))\n"
        "with open('/proc/self/statm') as f: used = int(f.read().split()[0]) * 4096\n"
        "resource.setrlimit(resource.RLIMIT_AS, (used + (256 << 20),) * 2)\n"
        "for call in (lambda: morvelt.find_peaks(counts, fwhm=4),\n"
        "             lambda: morvelt.find_peaks_many(np.broadcast_to(counts, (2, 2**27)),\n"
        "                                             fwhm=4)):\n"
        "    try:\n"
        "        call()\n"
        "    except MemoryError:\n"
        "        print('MemoryError')\n")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=120, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.stdout.split() == ["MemoryError", "MemoryError"], done.stderr
