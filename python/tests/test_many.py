"""Searches on a thread pool give exactly the one-by-one results, in order."""

import numpy as np
import pytest
from conftest import bits

import morvelt


def same(a, b):
    return (bits(a.positions).tolist() == bits(b.positions).tolist()
            and a.channels.tolist() == b.channels.tolist()
            and bits(a.filtered).tolist() == bits(b.filtered).tolist()
            and bits(a.threshold).tolist() == bits(b.threshold).tolist()
            and bits(a.significance).tolist() == bits(b.significance).tolist()
            and (a.heights_int is None) == (b.heights_int is None)
            and (a.heights_int is None or a.heights_int.tolist() == b.heights_int.tolist()))


@pytest.fixture(scope="module")
def spectra():
    rng = np.random.default_rng(11)
    # Lengths differ, so that block_span's default differs too.
    out = []
    for i in range(64):
        counts = rng.poisson(20, 200 + 37 * i).astype(np.float64)
        for centre in rng.uniform(10, len(counts) - 10, 4).astype(int):
            counts[centre - 2:centre + 3] += rng.uniform(50, 500) * np.array([.2, .6, 1, .6, .2])
        out.append(counts)
    return out


@pytest.mark.parametrize("options, search", [
    (dict(fwhm=3.5, sigma=2.5), lambda c: morvelt.find_peaks(c, fwhm=3.5, sigma=2.5)),
    (dict(resolution=[2.0, 0.05, 0.001]),
     lambda c: morvelt.find_peaks_calibrated(c, resolution=[2.0, 0.05, 0.001])),
    (dict(resolution=[2.0, 0.05, 0.001], block_span=1000),
     lambda c: morvelt.find_peaks_calibrated(c, resolution=[2.0, 0.05, 0.001],
                                             block_span=1000)),
])
def test_thread_pool_equals_serial(spectra, options, search):
    serial = [search(c) for c in spectra]
    assert sum(len(r) for r in serial) > 0
    for workers in (None, 1, 7):
        pooled = morvelt.find_peaks_many(spectra, max_workers=workers, **options)
        assert len(pooled) == len(spectra)
        assert all(same(a, b) for a, b in zip(pooled, serial))


def test_rows_of_a_2d_array_and_empty_input():
    block = np.random.default_rng(5).poisson(40, (8, 256)).astype(np.float64)
    pooled = morvelt.find_peaks_many(block, fwhm=2)
    assert all(same(a, morvelt.find_peaks(row, fwhm=2)) for a, row in zip(pooled, block))
    assert morvelt.find_peaks_many([], fwhm=2) == []


def test_errors_in_one_spectrum_surface():
    with pytest.raises(ValueError, match="counts must be 1-D"):
        morvelt.find_peaks_many([np.ones(10), np.ones((2, 2))], fwhm=2)
