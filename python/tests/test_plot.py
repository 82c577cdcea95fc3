"""morvelt.plot draws the panels of docs/plots.md from the result's own arrays, as
the tool's SVG does."""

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


def labelled_lines(*axes):
    return {line.get_label(): line for ax in axes for line in ax.get_lines()}


def test_counts_above_response_below_in_kev(spectrum):
    result = morvelt.find_peaks(spectrum, fwhm=4, include_flagged=True, fit=False)
    assert any(result.peaks.flag != "") and any(result.peaks.flag == "")
    top, bottom = morvelt.plot(result, spectrum, title="test\nname")
    try:
        assert top.get_yscale() == "log" and bottom.get_yscale() == "symlog"
        assert top.get_shared_x_axes().joined(top, bottom)
        assert bottom.get_xlabel() == "energy (keV)"
        lines = labelled_lines(top, bottom)
        flagged = {f"flagged: {flag}" for flag in result.peaks.flag if flag}
        assert {"counts", "peaks", "response_sd", "-sigma"} | flagged <= set(lines)
        reported = result.peaks[result.peaks.flag == ""]
        assert lines["peaks"].get_xdata().tolist() == reported.energy_kev.tolist()
        # Flagged candidates: grey, hollow, their reason in the legend, no label.
        for name in flagged:
            assert lines[name].get_fillstyle() == "none"
        legend = [t.get_text() for t in top.get_legend().get_texts()]
        assert flagged <= set(legend)
        labels = [t.get_text() for t in top.texts]
        assert f"{reported[0].energy_kev:.1f}" in labels and len(labels) <= len(reported)
        # The bottom panel is the layer's response_sd against -sigma, as the tool's.
        assert lines["response_sd"].get_ydata().tolist() == result.response_sd.tolist()
        assert list(lines["-sigma"].get_ydata()) == [-result.sigma] * 2
        # Each peak at its own response_sd, below -sigma; a stem to the curve
        # where that is not the curve at its channel.
        marks = lines["_peaks"]
        index = reported.channel - result.first_channel
        assert marks.get_ydata().tolist() == reported.response_sd.tolist()
        assert np.all(marks.get_ydata() < -result.sigma)
        apart = np.count_nonzero(result.peaks.response_sd !=
                                 result.response_sd[result.peaks.channel - result.first_channel])
        stems = [c for c in bottom.collections if c.get_label() == "_stems"]
        assert len(stems[0].get_segments()) == apart if apart else not stems
        assert "\\n" in top.get_title(loc="left").splitlines()[0]
    finally:
        plt.close(top.figure)


def test_channels_without_calibration(spectrum):
    result = morvelt.find_peaks(spectrum.counts, fwhm=4, fit=False)
    top, bottom = morvelt.plot(result, spectrum.counts)
    try:
        assert bottom.get_xlabel() == "channel"
        assert not [line for line in top.get_lines() if line.get_label().startswith("flagged")]
        reported = result.peaks
        assert labelled_lines(top)["peaks"].get_xdata().tolist() == reported.position.tolist()
    finally:
        plt.close(top.figure)
    with pytest.raises(ValueError) as raised:
        morvelt.plot(result, spectrum.counts[:-1])
    assert raised.value.argument == "spectrum"


def test_a_fit_adds_its_curves_and_a_residual_panel(spectrum):
    result = morvelt.find_peaks(spectrum, fwhm=4)
    fitted = result.fitted
    inside = np.isfinite(fitted)
    assert result.regions and np.any(inside)
    axes = morvelt.plot(result, spectrum)
    try:
        assert len(axes) == 3
        top, middle, bottom = axes
        assert top.get_shared_x_axes().joined(top, middle)
        # One curve per run of fitted channels, over the counts.
        fits = [line for line in top.get_lines() if line.get_label() in ("fit", "_fit")]
        runs = np.flatnonzero(np.diff(np.concatenate(([0], inside.astype(int), [0]))))
        assert [len(line.get_xdata()) for line in fits] == (runs[1::2] - runs[::2]).tolist()
        assert np.concatenate([line.get_ydata() for line in fits]).tolist() == \
            fitted[inside].tolist()
        residuals = labelled_lines(middle)["residuals"].get_ydata()
        assert np.all(np.isnan(residuals[~inside]))
        expected = (spectrum.counts[inside] - fitted[inside]) / np.sqrt(fitted[inside])
        assert residuals[inside].tolist() == expected.tolist()
        assert bottom.get_yscale() == "symlog"
    finally:
        plt.close(axes[0].figure)


def test_a_peak_off_the_curve_is_joined_to_it():
    # A tenth of a line two FWHM beside it: the resolving pass finds it where
    # the detection's response is positive, and the fit moves both.
    x = np.arange(1024)
    s = 4.0 / 2.3548
    counts = 500.0 + sum(a / (s * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x - c) / s) ** 2)
                         for c, a in ((500.0, 40000.0), (508.0, 4000.0)))
    result = morvelt.find_peaks(counts, fwhm=4)
    assert len(result.peaks) == 2
    bottom = morvelt.plot(result, counts)[-1]
    try:
        marks = labelled_lines(bottom)["_peaks"]
        assert marks.get_ydata().tolist() == result.peaks.response_sd.tolist()
        assert np.all(marks.get_ydata() < -result.sigma)
        curve = result.response_sd[result.peaks.channel - result.first_channel]
        stems = [c for c in bottom.collections if c.get_label() == "_stems"]
        segments = stems[0].get_segments()
        assert [list(s[:, 1]) for s in segments] == [
            [a, b] for a, b in zip(curve, result.peaks.response_sd) if a != b]
        assert any(curve > 0)
    finally:
        plt.close(bottom.figure)
