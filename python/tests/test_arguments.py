"""Arguments outside the library's limits are refused before it is called."""

import numpy as np
import pytest

import morvelt

COUNTS = np.ones(300)


@pytest.mark.parametrize("kwargs, argument", [
    (dict(fwhm=0), "fwhm"),
    (dict(fwhm=-1), "fwhm"),
    (dict(fwhm=float("nan")), "fwhm"),
    (dict(fwhm=float("inf")), "fwhm"),
    (dict(fwhm=500 / 3), "fwhm"),
    (dict(fwhm="4"), "fwhm"),
    (dict(fwhm=None), "fwhm"),
    (dict(fwhm=4, sigma=float("nan")), "sigma"),
    (dict(fwhm=4, sigma=float("inf")), "sigma"),
    (dict(fwhm=4, sigma="3"), "sigma"),
])
def test_fixed_width_limits(kwargs, argument):
    with pytest.raises(ValueError, match=argument):
        morvelt.find_peaks(COUNTS, **kwargs)


@pytest.mark.parametrize("kwargs, argument", [
    (dict(resolution=[2, 0.1]), "resolution"),
    (dict(resolution=[[2, 0.1, 0]]), "resolution"),
    (dict(resolution=[2, float("nan"), 0]), "resolution"),
    (dict(resolution="abc"), "resolution"),
    # Block 0 is k0 alone: 0, or negative, builds no kernel.
    (dict(resolution=[0, 1, 0]), "resolution"),
    (dict(resolution=[-1, 1, 0]), "resolution"),
    # Fine in block 0, too wide by block 1 (channel 127): 3 * 383 / 2.355 * 1.5 > 500.
    (dict(resolution=[2, 0, 3]), "resolution"),
    # Negative linear term: width below zero in block 1 only.
    (dict(resolution=[2, 0, -0.02]), "resolution"),
    (dict(resolution=[2, 0.1, 0], sigma=float("nan")), "sigma"),
    (dict(resolution=[2, 0.1, 0], block_span=2**31), "block_span"),
    (dict(resolution=[2, 0.1, 0], block_span=1.5), "block_span"),
    (dict(resolution=[2, 0.1, 0], block_span=True), "block_span"),
    (dict(resolution=[2, 0, -0.02], block_span=127), None),
])
def test_calibrated_limits(kwargs, argument):
    if argument is None:
        # One block only (block_span < 128): the later blocks' widths do not matter.
        morvelt.find_peaks_calibrated(COUNTS, **kwargs)
        return
    with pytest.raises(ValueError, match=argument):
        morvelt.find_peaks_calibrated(COUNTS, **kwargs)


def test_block_widths_are_checked_for_every_block_that_reaches_the_spectrum():
    # Width exactly 0 at block 6 (channel 767): it starts at 768, within 499
    # channels of the 300-channel spectrum's end, so it could reach back into it.
    with pytest.raises(ValueError, match="block 6 .evaluated at channel 767"):
        morvelt.find_peaks_calibrated(COUNTS, resolution=[767 / 512, 0, -1 / 512],
                                      block_span=7 * 128)
    # Width 0 from block 7 (channel 895) on: those blocks start too far past the
    # end to change anything, however many block_span asks for.
    morvelt.find_peaks_calibrated(COUNTS, resolution=[895 / 512, 0, -1 / 512],
                                  block_span=100000)
    # The largest block_span is checked quickly.
    morvelt.find_peaks_calibrated(COUNTS, resolution=[2, 0, 0], block_span=2**31 - 1)


@pytest.mark.parametrize("counts", [np.ones((2, 50)), np.float64(3.0), [[1, 2, 3]]])
@pytest.mark.parametrize("search", [
    lambda c: morvelt.find_peaks(c, fwhm=2),
    lambda c: morvelt.find_peaks_calibrated(c, resolution=[2, 0, 0]),
])
def test_counts_must_be_one_dimensional(counts, search):
    with pytest.raises(ValueError, match="counts must be 1-D"):
        search(counts)


@pytest.mark.parametrize("kwargs", [
    dict(),
    dict(fwhm=4, resolution=[2, 0, 0]),
    dict(fwhm=4, block_span=300),
    dict(fwhm=0),
    dict(resolution=[0, 0, 0]),
])
def test_find_peaks_many_arguments(kwargs):
    # Refused up front, even with no spectra to search.
    with pytest.raises(ValueError):
        morvelt.find_peaks_many([], **kwargs)


def test_values_in_counts_are_not_validated():
    counts = np.full(50, 10.0)
    counts[20] = np.nan
    counts[30] = -np.inf
    result = morvelt.find_peaks(counts, fwhm=3)
    assert np.isnan(result.filtered[20])
