"""The wrapper returns exactly what the library writes when called directly."""

import numpy as np
import pytest
from conftest import bits, gaussian

import morvelt
from morvelt._search import _counts


def random_spectra(seed, n):
    rng = np.random.default_rng(seed)
    for _ in range(n):
        count = int(rng.choice([3, 7, 50, 127, 128, 129, 300, 700]))
        channels = np.arange(count)
        expected = rng.uniform(0, 50) + np.zeros(count)
        for _ in range(rng.integers(0, 6)):
            expected += gaussian(channels, rng.uniform(0, count), rng.uniform(1, 8),
                                 rng.uniform(10, 5000))
        counts = rng.poisson(expected).astype(np.float64)
        if rng.random() < 0.2:
            counts[rng.integers(0, count)] = np.nan
        yield rng, counts


@pytest.mark.parametrize("seed", range(4))
def test_fixed_width_equals_raw_call(raw, seed):
    for rng, counts in random_spectra(seed, 25):
        fwhm = float(rng.choice([0.1, rng.uniform(0.5, 12), 166.6]))
        sigma = float(rng.choice([0.0, -1.0, rng.uniform(0.5, 5)]))
        result = morvelt.find_peaks(counts, fwhm=fwhm, sigma=sigma)
        positions, filtered, threshold = raw.dll(counts, fwhm, sigma)
        assert bits(result.positions).tolist() == bits(positions).tolist()
        assert bits(result.filtered).tolist() == bits(filtered).tolist()
        assert bits(result.threshold).tolist() == bits(threshold).tolist()
        assert bits(result.heights).tolist() == bits(counts[result.channels]).tolist()
        if sigma == 0:
            assert np.all(np.isnan(result.significance))
        # Each position lies at (or, after rounding, near) its channel.
        finite = np.isfinite(result.positions)
        assert np.all(np.abs(result.positions[finite] - result.channels[finite]) < 1)


@pytest.mark.parametrize("seed", range(4))
def test_calibrated_equals_raw_call(raw, seed):
    for rng, counts in random_spectra(100 + seed, 25):
        resolution = [rng.uniform(0.5, 4), rng.uniform(0, 0.2), rng.uniform(0, 0.01)]
        sigma = float(rng.uniform(0.5, 5))
        span = int(rng.choice([len(counts), 0, 127, 256, 1000]))
        result = morvelt.find_peaks_calibrated(counts, resolution=resolution, sigma=sigma,
                                               block_span=span)
        positions, heights, filtered, threshold = raw.fwhm(counts, resolution, sigma, span)
        assert bits(result.positions).tolist() == bits(positions).tolist()
        assert result.heights_int.tolist() == heights.tolist()
        assert bits(result.filtered).tolist() == bits(filtered).tolist()
        assert bits(result.threshold).tolist() == bits(threshold).tolist()


def test_any_array_like_gives_the_same_result():
    counts = np.random.default_rng(7).poisson(30, 400).astype(np.float64)
    counts[200:205] += [50, 300, 600, 300, 50]
    reference = morvelt.find_peaks(counts, fwhm=3)
    assert len(reference) > 0
    strided = np.zeros(800)
    strided[::2] = counts
    for variant in (counts.tolist(), counts.astype(np.int32), counts.astype(">f8"),
                    strided[::2], counts.astype(np.float32)):
        result = morvelt.find_peaks(variant, fwhm=3)
        assert bits(result.positions).tolist() == bits(reference.positions).tolist()
    # A contiguous float64 array is handed to the library as it is, even read-only.
    counts.flags.writeable = False
    assert _counts(counts) is counts
