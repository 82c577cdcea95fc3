"""The width law a search reports: its terms in channels and keV, with the
uncertainties that the fits give them."""

import math
import pickle

import numpy as np
import pytest

import morvelt

CHANNELS = 4096
LINES = ((300.0, 6000.0), (900.0, 4000.0), (1500.0, 8000.0), (2200.0, 3000.0),
         (3000.0, 5000.0), (3600.0, 3600.0))


def true_fwhm_squared(x):
    return 4.0 + 0.004 * x


def expected_counts():
    """Each line's counts integrated over its channels, as a detector bins them."""
    edges = np.arange(CHANNELS + 1, dtype=np.float64) - 0.5
    counts = np.full(CHANNELS, 60.0)
    erf = np.frompyfunc(math.erf, 1, 1)
    for centre, area in LINES:
        sigma = math.sqrt(true_fwhm_squared(centre)) / (2.0 * math.sqrt(2.0 * math.log(2.0)))
        cumulative = 0.5 * erf((edges - centre) / (sigma * math.sqrt(2.0))).astype(np.float64)
        counts += area * np.diff(cumulative)
    return counts


def spectra(count, seed):
    rng = np.random.default_rng(seed)
    return rng.poisson(expected_counts(), size=(count, CHANNELS)).astype(np.float64)


def variance_at(covariance, x):
    """Var(FWHM^2) at x by the terms' covariance."""
    v = np.array([x ** k for k in range(len(covariance))])
    return float(v @ np.array(covariance) @ v)


def law_at(terms, x):
    return sum(c * x ** k for k, c in enumerate(terms))


def test_the_fitted_law_and_its_spread_over_spectra():
    results = morvelt.find_peaks_many(spectra(24, 11))
    widths = [r.width for r in results]
    assert all(w.source == "fitted" and len(w.fwhm_squared) in (2, 3) for w in widths)
    for w in widths:
        n = len(w.fwhm_squared)
        assert len(w.fwhm_squared_covariance) == n and all(len(r) == n for r in
                                                           w.fwhm_squared_covariance)
        c = np.array(w.fwhm_squared_covariance)
        assert np.allclose(c, c.T, rtol=1e-12, atol=0)
        assert np.all(np.linalg.eigvalsh(c) > -1e-9 * c.max())
        assert w.fwhm_squared_sd == tuple(math.sqrt(c[k, k]) for k in range(n))
        assert w.fwhm_squared_kev == () and w.fwhm_squared_kev_covariance is None
    # The stated s.d. is the law's scatter from spectrum to spectrum (where it
    # is known best and at the ends), and the law finds the truth.
    for x in (500.0, 2000.0, 3500.0):
        values = np.array([law_at(w.fwhm_squared, x) for w in widths])
        stated = math.sqrt(np.median([variance_at(w.fwhm_squared_covariance, x) for w in widths]))
        assert 0.5 < values.std(ddof=1) / stated < 2.0, x
        assert abs(values.mean() - true_fwhm_squared(x)) < 3.0 * stated, x


def test_the_law_in_channel_numbers_and_kev():
    counts = spectra(1, 5)[0]
    plain = morvelt.find_peaks(counts)
    # The same counts numbered from channel 1000, calibrated E = 20 + 0.5 x keV.
    shifted = morvelt.find_peaks(morvelt.Spectrum(counts, first_channel=1000,
                                                  calibration=(20.0, 0.5)))
    a, b = plain.width, shifted.width
    assert len(a.fwhm_squared) == len(b.fwhm_squared)
    for i in (400.0, 2500.0):
        # One law, each numbering's terms; its variance at a channel too.
        assert law_at(b.fwhm_squared, i + 1000) == pytest.approx(law_at(a.fwhm_squared, i),
                                                                 rel=1e-9)
        assert variance_at(b.fwhm_squared_covariance, i + 1000) == pytest.approx(
            variance_at(a.fwhm_squared_covariance, i), rel=1e-6)
        # In keV: FWHM_keV = 0.5 FWHM at E = 20 + 0.5 (i + 1000).
        e = 20.0 + 0.5 * (i + 1000)
        assert law_at(b.fwhm_squared_kev, e) == pytest.approx(0.25 * law_at(a.fwhm_squared, i),
                                                              rel=1e-9)
        assert variance_at(b.fwhm_squared_kev_covariance, e) == pytest.approx(
            0.0625 * variance_at(a.fwhm_squared_covariance, i), rel=1e-6)
    assert b.fwhm_squared_kev_sd == tuple(math.sqrt(r[k]) for k, r in
                                          enumerate(b.fwhm_squared_kev_covariance))


@pytest.mark.parametrize("options, law, measured", [
    (dict(fit=False), True, False),          # the search's estimate: no uncertainty
    (dict(fwhm=4.5, fit=False), False, False),  # one width given, no fits: no law
    (dict(fwhm=4.5), True, True),            # the width given, and the fits' law beside it
])
def test_the_law_by_the_width_asked_for(options, law, measured):
    w = morvelt.find_peaks(spectra(1, 7)[0], **options).width
    assert bool(w.fwhm_squared) == law
    assert (w.fwhm_squared_covariance is not None) == measured
    assert (w.fwhm_squared_sd is not None) == measured
    assert w.fwhm_squared_kev == () and w.fwhm_scale == 1.0


def test_the_width_survives_pickling():
    w = morvelt.find_peaks(spectra(1, 3)[0]).width
    assert pickle.loads(pickle.dumps(w)) == w
