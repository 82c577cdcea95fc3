"""Bit-exact results on the cases the C++ tests pin down."""

import numpy as np
import pytest
from conftest import bits, gaussian

import morvelt


def test_single_coefficient_kernel_bits():
    result = morvelt.find_peaks([0, 0, 9, 0, 0], fwhm=0.1, sigma=1)
    assert bits(result.filtered).tolist() == bits([0, 0, -4991.400000000001, 0, 0]).tolist()
    # -0.0, not 0.0, where the variance is zero.
    assert bits(result.threshold).tolist() == bits([-0.0, -0.0, -1663.8000000000002, -0.0,
                                                    -0.0]).tolist()
    assert result.positions.tolist() == [2.0]
    assert result.channels.tolist() == [2]
    assert result.heights.tolist() == [9.0]
    assert result.heights_int is None
    assert result.significance.tolist() == [-4991.400000000001 / (-1663.8000000000002 / -1.0)]


def gaussian_spectrum():
    return 10 + gaussian(np.arange(100), 50.3, 4, 1000)


def test_gaussian_on_flat_background():
    result = morvelt.find_peaks(gaussian_spectrum(), fwhm=4, sigma=3)
    assert len(result) == 1
    assert f"{result.positions[0]:.12e}" == "5.028587301196e+01"
    assert result.channels.tolist() == [50]
    np.testing.assert_allclose(result.filtered[46:55], [
        54.41606877, 42.31427869, -6.450450792, -74.84471323, -119.6870658, -107.4688604,
        -47.61609629, 17.15743327, 51.35547891], rtol=1e-9)
    np.testing.assert_allclose(result.threshold[46:55], [
        -10.53341479, -13.18693284, -16.25902055, -19.20836496, -20.88790072, -20.44276774,
        -18.11086957, -14.99629039, -12.06999481], rtol=1e-9)
    # Significance is the response in standard deviations, in this order of
    # operations; just above -17.2, the sigma at which the peak goes.
    sd = result.threshold[50] / -3.0
    assert bits(result.significance).tolist() == bits([result.filtered[50] / sd]).tolist()
    assert -17.2 < result.significance[0] < -17.18
    assert len(morvelt.find_peaks(gaussian_spectrum(), fwhm=4, sigma=17.2)) == 0


@pytest.mark.parametrize("counts, fwhm, sigma", [
    (np.zeros(8), 2, 3),
    (np.full(60, 10.0), 4, 3),
    (np.zeros(0), 2, 3),
    ([5.0], 2, 3),
    ([5.0, 1.0], 2, 3),
])
def test_spectra_without_peaks(counts, fwhm, sigma):
    result = morvelt.find_peaks(counts, fwhm=fwhm, sigma=sigma)
    assert len(result) == len(result.channels) == len(result.heights) == 0
    assert len(result.filtered) == len(result.threshold) == len(counts)


def test_flat_spectrum_response():
    result = morvelt.find_peaks(np.full(60, 10.0), fwhm=4, sigma=3)
    np.testing.assert_allclose(result.filtered[[0, 1, 2, 59]],
                               [-1.73313, -3.63751, -2.96772, -1.73313], rtol=1e-5)
    np.testing.assert_allclose(result.threshold[:3], [-4.19697, -4.5693, -4.61327], rtol=1e-5)


def two_gaussians():
    i = np.arange(300)
    return 5 + gaussian(i, 100.4, 3, 2000) + gaussian(i, 199.7, 3.5, 800)


def test_two_gaussians_calibrated():
    counts = two_gaussians()
    result = morvelt.find_peaks_calibrated(counts, resolution=[2.0, 0.1, 0.001], sigma=3,
                                           block_span=300)
    assert [f"{p:.12e}" for p in result.positions] == ["1.003648842041e+02",
                                                       "1.997278956825e+02"]
    assert result.heights_int.tolist() == [601, 215]
    assert result.heights_int.dtype == np.intc
    assert result.channels.tolist() == [100, 200]
    assert bits(result.heights).tolist() == bits(counts[[100, 200]]).tolist()
    np.testing.assert_allclose(result.filtered[[99, 100, 101, 199, 200, 201]], [
        -94.07269431, -669.9308787, -579.9679258, -105.2746999, -130.6980419, -44.56445688],
        rtol=1e-9)
    np.testing.assert_allclose(result.threshold[[99, 100, 101, 199, 200, 201]], [
        -225.5723131, -285.6479326, -278.2161656, -58.04899149, -60.26422448, -51.98074912],
        rtol=1e-9)
    # Two blocks cover channels 0 ... 254; the rest is never filtered.
    assert not result.filtered[255:].any() and not result.threshold[255:].any()
    assert np.all(result.filtered[:255] != 0)
    # block_span defaults to the number of channels.
    default = morvelt.find_peaks_calibrated(counts, resolution=[2.0, 0.1, 0.001], sigma=3)
    assert bits(default.positions).tolist() == bits(result.positions).tolist()


@pytest.mark.parametrize("value, height", [
    (12.9, 12), (-3.7, -3), (2147483647.5, 2147483647), (2147483648.0, -2147483648)])
def test_calibrated_heights_truncate(value, height):
    counts = np.zeros(9)
    counts[4] = value
    # k0 = 0.157 gives kernel width 0.1: a single coefficient.
    result = morvelt.find_peaks_calibrated(counts, resolution=[0.157, 0, 0], sigma=1)
    if value < 0:
        # A negative count is a maximum of the response, not a peak.
        assert len(result) == 0
        return
    assert result.channels.tolist() == [4]
    assert result.heights_int.tolist() == [height]
    assert result.heights.tolist() == [value]


def test_flat_minimum_gives_nan_position():
    # Three equal channels at the bottom: the middle one's parabola is 0/0.
    result = morvelt.find_peaks([0, 0, 9, 9, 9, 0, 0], fwhm=0.1, sigma=1)
    assert result.channels.tolist() == [2, 3, 4]
    assert result.positions[0] == 2.5 and np.isnan(result.positions[1]) and \
        result.positions[2] == 3.5
