"""What a search returns: the peak table users index, iterate, print and convert,
and the spectrum whose calibration gives energies."""

import math
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import morvelt


@pytest.fixture(scope="module")
def spectrum():
    rng = np.random.default_rng(3)
    x = np.arange(2048)
    counts = 500.0 * np.exp(-x / 700) + 30.0
    for centre, area in ((300.3, 20000), (700.6, 8000), (1500.2, 5000)):
        counts += area / (2.0 * math.sqrt(2 * math.pi)) * np.exp(-0.5 * ((x - centre) / 2.0) ** 2)
    return morvelt.Spectrum(rng.poisson(counts).astype(np.float64), calibration=(2.0, 0.5),
                            live_time=100.0)


@pytest.fixture(scope="module")
def result(spectrum):
    return morvelt.find_peaks(spectrum, fwhm=4.7)


def test_peak_table_as_a_sequence(result):
    table = result.peaks
    assert len(table) >= 3
    first = table[0]
    assert isinstance(first, morvelt.Peak) and first._fields == morvelt.COLUMNS
    # NaN columns (no fit, no live time) make == false; the rows print alike.
    assert repr(table[-1]) == repr(list(table)[-1])
    assert isinstance(first.channel, int) and isinstance(first.flag, str)
    assert [p.channel for p in table] == table.channel.tolist() == table["channel"].tolist()
    assert len(table[1:]) == len(table) - 1
    strong = table[table.significance > 20]
    assert 0 < len(strong) <= len(table)
    assert list(table.channel) == sorted(table.channel)
    with pytest.raises(ValueError):
        table.position[0] = 0.0  # the table is read-only


def test_columns_come_from_the_layer(spectrum, result):
    table = result.peaks
    # Energies at the peaks' positions, by the spectrum's calibration.
    assert table.energy_kev.tolist() == spectrum.energies(table.position).tolist()
    assert np.all(table.area > 0) and np.all(table.area_sd > 0)
    assert np.all(np.abs(table.fwhm - 4.7) < 0.1)  # fitted near the width given
    assert result.width.source == "fwhm" and result.width.fwhm == (4.7, 0.0, 0.0)
    assert str(result.width) == result.width.description
    # Fitted: the significance is the area's; the search's own is negative.
    assert np.allclose(table.significance, table.area / table.area_sd)
    assert np.all(table.response_sd < -result.sigma)
    assert len(result.response_sd) == len(result.filtered) == len(spectrum.counts)
    assert set(result.flagged) == {"edge", "step", "unsearched"}


def test_printing(result):
    text = str(result.peaks)
    lines = text.splitlines()
    header = lines[0].split()
    # The printed columns are the table's, in its order.
    assert header == [c for c in morvelt.COLUMNS if c in header]
    assert {"channel", "position", "significance", "area", "area_sd", "flag"} <= set(header)
    assert len(lines) == len(result.peaks) + 1
    assert f"{result.peaks[0].position:.3f}" in lines[1]
    assert f"{len(result.peaks)} peaks" in repr(result)
    assert result.width.description in repr(result)
    assert str(morvelt.find_peaks(np.zeros(50), fwhm=3).peaks).splitlines()[0] == lines[0]


def test_long_tables_are_shortened_in_repr():
    records = np.zeros(100, dtype=morvelt._morvelt.peak_dtype)
    table = morvelt.PeakTable(records)
    assert len(repr(table).splitlines()) < 40
    assert len(str(table).splitlines()) == 101


def test_numpy_pandas_and_pickle(result):
    records = result.peaks.to_numpy()
    assert records.dtype.names == morvelt.COLUMNS
    assert records["channel"].dtype == np.int32 and records["flag"].dtype.kind == "U"
    records["area"] = 0  # a copy, the caller's to change
    assert np.all(result.peaks.area > 0)
    pandas = pytest.importorskip("pandas")
    frame = result.peaks.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == list(morvelt.COLUMNS) and len(frame) == len(result.peaks)
    again = pickle.loads(pickle.dumps(result))
    assert again.peaks.to_numpy().tobytes() == result.peaks.to_numpy().tobytes()
    assert again.filtered.tobytes() == result.filtered.tobytes()
    assert again.width == result.width


def test_flagged_candidates_listed_on_request():
    # A step in the continuum: a flagged candidate, listed only when asked for.
    counts = np.concatenate([np.full(300, 20.0), np.full(300, 400.0)])
    quiet = morvelt.find_peaks(counts, fwhm=4)
    listed = morvelt.find_peaks(counts, fwhm=4, include_flagged=True)
    flagged = [p for p in listed.peaks if p.flag]
    assert sum(quiet.flagged.values()) == len(flagged) > 0
    assert not any(p.flag for p in quiet.peaks)
    assert len(listed.peaks) == len(quiet.peaks) + len(flagged)
    assert {p.flag for p in flagged} <= {"edge", "step", "unsearched"}


def test_spectrum_calibration():
    s = morvelt.Spectrum([1, 2, 3], calibration=(0.0, 0.0), first_channel=10)
    assert not s.calibrated
    with pytest.raises(ValueError):
        s.energies()
    s = morvelt.Spectrum([1, 2, 3], calibration=(1.0, 2.0, 0.5), first_channel=10)
    assert s.calibrated
    assert s.energies().tolist() == [1.0 + 2.0 * x + 0.5 * x * x for x in (10.0, 11.0, 12.0)]
    # The width in keV needs a calibration; bare counts have none.
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.find_peaks(s.counts, fwhm_kev=2.0)
    assert raised.value.argument == "fwhm_kev"


def test_warnings_come_from_the_layer(spectrum, result):
    assert result.warnings == ()
    narrow = morvelt.find_peaks(spectrum, kernel_width=1.2)
    assert len(narrow.warnings) == 1 and "taps sum to" in narrow.warnings[0]
    assert "warning: kernel width 1.2" in repr(narrow)


def test_times_and_rates(spectrum, result):
    # The spectrum's live time gives the rates; the result and its print carry it.
    assert result.live_time_s == 100.0 and np.isnan(result.real_time_s)
    assert "live 100 s" in repr(result) and "real" not in repr(result)
    assert np.all(result.peaks.rate_cps > 0) and np.all(np.isfinite(result.peaks.fwhm_kev))
    header = str(result.peaks).splitlines()[0].split()
    assert {"energy_kev", "fwhm_kev", "rate_cps"} <= set(header)
    timed = morvelt.Spectrum(spectrum.counts, live_time=50.0, real_time=60.5)
    again = morvelt.find_peaks(timed, fwhm=4.7)
    assert (again.live_time_s, again.real_time_s) == (50.0, 60.5)
    assert "live 50 s, real 60.5 s" in repr(again)
    plain = morvelt.find_peaks(spectrum.counts, fwhm=4.7)
    assert np.isnan(plain.live_time_s) and np.all(np.isnan(plain.peaks.rate_cps))
    assert np.all(np.isnan(plain.peaks.energy_kev)) and np.all(np.isnan(plain.peaks.fwhm_kev))


def test_import_morvelt_reaches_dask_without_importing_it():
    # In a fresh interpreter: morvelt.dask after import morvelt alone, and
    # Dask itself only once a search needs it.
    code = ("import sys, morvelt\n"
            "assert 'dask' not in sys.modules and 'matplotlib' not in sys.modules\n"
            "assert callable(morvelt.dask.find_peaks)\n"
            "assert 'dask' not in sys.modules\n")
    subprocess.run([sys.executable, "-c", code], check=True, timeout=120,
                   env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
