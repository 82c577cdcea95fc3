"""find_peaks(..., background=...): the layer's peak background correction as
the package carries it, one spectrum and many, and what refuses it."""

import math

import numpy as np
import pytest
from conftest import bits

import morvelt

FWHM = 4.0


def lines(channels, continuum, found):
    x = np.arange(channels, dtype=np.float64)
    counts = np.full(channels, continuum)
    sigma = FWHM / 2.3548200450309493
    for centre, area in found:
        z = (x - centre) / sigma
        counts += area / (sigma * math.sqrt(2 * math.pi)) * np.exp(-0.5 * z * z)
    return np.round(counts)


# A line in both (100), one only in the sample (300), one only in the
# background (400), which is measured twice as long.
SAMPLE = morvelt.Spectrum(lines(512, 20.0, [(100, 4000), (300, 2000)]), live_time=100.0)
BACKGROUND = morvelt.Spectrum(lines(512, 20.0, [(100, 1000), (400, 1500)]), live_time=200.0)


def test_the_corrected_table_and_the_background_only_lines():
    r = morvelt.find_peaks(SAMPLE, fwhm=FWHM, background=BACKGROUND)
    b = r.background
    assert b.file is None
    assert b.live_time_ratio == 0.5
    assert b.warnings == ()
    assert r.peaks.columns == morvelt.COLUMNS + morvelt.CORRECTION_COLUMNS
    assert list(r.peaks.to_pandas().columns) == list(r.peaks.columns)
    assert len(r.peaks) == 2
    t = r.peaks
    assert bits(t.net_area) == bits(t.area - t.background_area)
    assert bits(t.net_area_sd) == bits(np.sqrt(t.area_sd * t.area_sd
                                               + t.background_area_sd * t.background_area_sd))
    assert bits(t.net_rate_cps) == bits(t.net_area / 100.0)
    first = t[0]
    assert isinstance(first, morvelt.CorrectedPeak)
    assert first.background_area == pytest.approx(500, abs=60)
    assert first.net_area == pytest.approx(3500, abs=150)
    assert abs(t[1].background_area) < 3 * t[1].background_area_sd
    # The background's own search, and its line the sample does not show.
    assert len(b.result.peaks) == 2
    (only,) = b.background_only
    assert only.position == pytest.approx(400, abs=0.1)
    assert only.area == 0.5 * b.result.peaks[only.background_peak].area
    assert math.isnan(only.energy_kev)
    assert "net_area" in str(t) and "live-time ratio 0.5" in repr(r)
    # Without a background the table is as before.
    plain = morvelt.find_peaks(SAMPLE, fwhm=FWHM)
    assert plain.background is None and plain.peaks.columns == morvelt.COLUMNS
    assert isinstance(plain.peaks[0], morvelt.Peak)
    assert bits(plain.peaks.area) == bits(t.area)


def test_a_file_name_and_many_spectra_give_the_single_results(tmp_path):
    path = tmp_path / "bg.spe"
    path.write_text("$MEAS_TIM:\n200 200\n$DATA:\n0 511\n"
                    + "".join(f"{int(c)}\n" for c in BACKGROUND.counts))
    by_name = morvelt.find_peaks(SAMPLE, fwhm=FWHM, background=str(path))
    assert by_name.background.file == str(path)
    by_spectrum = morvelt.find_peaks(SAMPLE, fwhm=FWHM, background=BACKGROUND)
    assert by_name.peaks.to_numpy().tobytes() == by_spectrum.peaks.to_numpy().tobytes()

    other = morvelt.Spectrum(lines(512, 30.0, [(100, 2500), (250, 900)]), live_time=50.0)
    many = morvelt.find_peaks_many([SAMPLE, other], fwhm=FWHM, background=path, threads=2)
    assert many[0].background.result is many[1].background.result
    for spectrum, result in zip([SAMPLE, other], many):
        one = morvelt.find_peaks(spectrum, fwhm=FWHM, background=BACKGROUND)
        assert result.peaks.to_numpy().tobytes() == one.peaks.to_numpy().tobytes()
        assert result.background.live_time_ratio == one.background.live_time_ratio
        assert repr(result.background.background_only) == repr(one.background.background_only)
    assert many[1].background.live_time_ratio == 0.25


@pytest.mark.parametrize("sample, background, argument", [
    (SAMPLE, morvelt.Spectrum(BACKGROUND.counts), "background"),
    (morvelt.Spectrum(SAMPLE.counts), BACKGROUND, "background"),
    (SAMPLE, morvelt.Spectrum(BACKGROUND.counts[:256], live_time=200.0), "background"),
    (SAMPLE, BACKGROUND.counts, "background"),  # an array carries no live time
    (SAMPLE, "not a spectrum", None),
])
def test_refusals(sample, background, argument):
    if argument is None:
        with pytest.raises(FileNotFoundError):
            morvelt.find_peaks(sample, fwhm=FWHM, background=background)
        return
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks(sample, fwhm=FWHM, background=background)
    assert raised.value.argument == argument


def test_refusals_name_their_argument_in_a_batch():
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks_many([SAMPLE, SAMPLE.counts], fwhm=FWHM, background=BACKGROUND)
    assert raised.value.argument == "spectra[1]"
    # The options stay the options' fault, the background's search its own.
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks(SAMPLE, sigma=-1.0, background=BACKGROUND)
    assert raised.value.argument == "sigma"
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks(morvelt.Spectrum(SAMPLE.counts, calibration=(0, 0.5), live_time=100.0),
                           fwhm_kev=2.0, background=BACKGROUND)
    assert raised.value.argument == "background"
