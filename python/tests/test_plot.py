"""morvelt.plot lays a search out as the tool's SVG does."""

import numpy as np
import pytest

import morvelt

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


@pytest.fixture
def spectrum():
    x = np.arange(1024)
    counts = 50.0 + 20000.0 / (1.7 * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x - 500.2) / 1.7) ** 2)
    counts[600:] += 300.0  # a step, flagged
    return morvelt.Spectrum(np.random.default_rng(2).poisson(counts).astype(np.float64),
                            calibration=(0.0, 2.0))


def test_counts_above_response_below_in_kev(spectrum):
    result = morvelt.find_peaks(spectrum, fwhm=4, include_flagged=True)
    assert any(result.peaks.flag != "") and any(result.peaks.flag == "")
    top, bottom = morvelt.plot(result, spectrum, title="test")
    try:
        assert top.get_yscale() == "log" and bottom.get_yscale() == "symlog"
        assert top.get_shared_x_axes().joined(top, bottom)
        assert bottom.get_xlabel() == "energy (keV)"
        lines = {line.get_label(): line for line in top.get_lines() + bottom.get_lines()}
        assert {"counts", "peaks", "flagged", "response", "threshold"} <= set(lines)
        reported = result.peaks[result.peaks.flag == ""]
        assert lines["peaks"].get_xdata().tolist() == reported.energy_kev.tolist()
        labels = [t.get_text() for t in top.texts]
        assert f"{reported[0].energy_kev:.1f}" in labels
        assert any("(step)" in t or "(edge)" in t for t in labels)
    finally:
        plt.close(top.figure)


def test_channels_without_calibration(spectrum):
    result = morvelt.find_peaks(spectrum.counts, fwhm=4)
    top, bottom = morvelt.plot(result, spectrum.counts)
    try:
        assert bottom.get_xlabel() == "channel"
        assert "flagged" not in [line.get_label() for line in top.get_lines()]
    finally:
        plt.close(top.figure)
    with pytest.raises(ValueError):
        morvelt.plot(result, spectrum.counts[:-1])
