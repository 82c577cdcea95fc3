"""Arguments: the layer's table (tests/data/analysis_arguments.txt), which the C++
tests read too, and what only Python can get wrong: types, shapes, sizes, copies."""

import tracemalloc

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
