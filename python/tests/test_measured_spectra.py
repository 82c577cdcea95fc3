"""Measured spectra, read in place from the shared data folder when it is there."""

import os
from pathlib import Path

import numpy as np
import pytest
from conftest import bits

import morvelt


def spectra_dir():
    if os.environ.get("MORVELT_SPECTRA_DIR"):
        return Path(os.environ["MORVELT_SPECTRA_DIR"])
    here = Path(__file__).resolve()
    for parent in here.parents:
        if (parent / "shared" / "spectra").is_dir():
            return parent / "shared" / "spectra"
    return None


def measured():
    directory = spectra_dir()
    return sorted(directory.glob("*.counts")) if directory else []


FILES = measured()
needs_spectra = pytest.mark.skipif(not FILES, reason="no measured spectra (*.counts) found; "
                                   "set MORVELT_SPECTRA_DIR")


@pytest.fixture(scope="module")
def spectra():
    return {path.name: np.loadtxt(path) for path in FILES}


@needs_spectra
def test_measured_spectra_equal_raw_calls(raw, spectra):
    for name, counts in spectra.items():
        for fwhm in (3.0, 25.0):
            result = morvelt.find_peaks(counts, fwhm=fwhm)
            positions, filtered, threshold = raw.dll(counts, fwhm, 3.0)
            assert bits(result.positions).tolist() == bits(positions).tolist(), name
            assert bits(result.filtered).tolist() == bits(filtered).tolist(), name
        resolution = [2.5, 0.05, 0.0002]
        result = morvelt.find_peaks_calibrated(counts, resolution=resolution)
        positions, heights, filtered, threshold = raw.fwhm(counts, resolution, 3.0, len(counts))
        assert bits(result.positions).tolist() == bits(positions).tolist(), name
        assert result.heights_int.tolist() == heights.tolist(), name


@needs_spectra
def test_strongest_peaks_sit_on_count_maxima(spectra):
    # A high-resolution spectrum with sharp, intense lines.
    name = "eu_calib_7cm.counts"
    if name not in spectra:
        pytest.skip(f"{name} not present")
    counts = spectra[name]
    result = morvelt.find_peaks(counts, fwhm=4)
    strongest = np.argsort(result.significance)[:5]
    assert np.all(result.significance[strongest] < -50)
    for channel, position in zip(result.channels[strongest], result.positions[strongest]):
        window = counts[channel - 3:channel + 4]
        assert abs(channel - 3 + np.argmax(window) - position) < 1


@needs_spectra
def test_measured_spectra_on_a_thread_pool(spectra):
    counts = list(spectra.values())
    pooled = morvelt.find_peaks_many(counts, resolution=[2.5, 0.05, 0.0002], max_workers=4)
    for result, c in zip(pooled, counts):
        serial = morvelt.find_peaks_calibrated(c, resolution=[2.5, 0.05, 0.0002])
        assert bits(result.positions).tolist() == bits(serial.positions).tolist()
