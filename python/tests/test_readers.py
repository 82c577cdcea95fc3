"""morvelt.read against the tool on the measured spectra: the same readers and the
same layer, so the same counts and the same peaks, bit for bit."""

import json
import os
import subprocess

import numpy as np
import pytest
from conftest import bits, spectra_dir

import morvelt

DIRECTORY = spectra_dir()
FILES = sorted((DIRECTORY / "raw").iterdir()) if DIRECTORY and (DIRECTORY / "raw").is_dir() \
    else []
TOOL = os.environ.get("MORVELT_TOOL")

needs_files = pytest.mark.skipif(
    not FILES, reason=f"no measured spectra at {DIRECTORY or '../shared/spectra'} "
    "(configure with -DMORVELT_SPECTRA_DIR=DIR or set MORVELT_SPECTRA_DIR)")


@needs_files
@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_read_gives_the_counts_of_the_plain_copy(path):
    spectrum = morvelt.read(path)
    assert spectrum.format in ("spe", "chn", "n42", "text")
    assert spectrum.counts.dtype == np.float64 and spectrum.counts.flags.c_contiguous
    plain = DIRECTORY / (path.stem + ".counts")
    if plain.is_file():
        assert bits(spectrum.counts) == bits(np.loadtxt(plain))
    if spectrum.calibrated:
        assert np.all(np.diff(spectrum.energies()) > 0)


@needs_files
@pytest.mark.skipif(not TOOL, reason="the morvelt tool was not built (MORVELT_TOOL unset)")
@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_read_and_search_as_the_tool_does(path):
    done = subprocess.run([TOOL, "peaks", "--fwhm", "4", "--format", "json", str(path)],
                          capture_output=True, text=True, timeout=120, check=True)
    report = json.loads(done.stdout)["files"][0]
    spectrum = morvelt.read(path)
    assert report["format"] == spectrum.format
    assert report["channels"] == len(spectrum.counts)
    assert report["first_channel"] == spectrum.first_channel
    peaks = morvelt.find_peaks(spectrum, fwhm=4).peaks
    reported = report["peaks"]
    assert [p["channel"] for p in reported] == peaks.channel.tolist()
    # JSON writes each double so that it reads back exactly.
    for column in ("position", "significance", "energy_kev", "area", "area_sd"):
        if reported and column in reported[0]:
            tool = [np.nan if p[column] is None else p[column] for p in reported]
            assert bits(tool) == bits(peaks[column]), column


def test_read_records_the_start_time_and_the_energy_choice(tmp_path):
    path = tmp_path / "dated.spe"
    path.write_text("$DATE_MEA:\n01/12/2014 3:12:28 PM\n$DATA:\n0 2\n1\n2\n3\n"
                    "$ENER_FIT:\n0 0.5\n")
    spectrum = morvelt.read(path, energy="none")
    assert spectrum.start_time == "2014-01-12T15:12:28"
    assert spectrum.calibration_option == "none" and not spectrum.calibrated
    assert morvelt.read(path).calibration_option == "auto"
    assert morvelt.Spectrum([1.0, 2.0]).start_time == ""


def test_read_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        morvelt.read(tmp_path / "missing.spe")
    bad = tmp_path / "bad.spe"
    bad.write_text("$DATA:\n0 3\n1\nx\n")
    with pytest.raises(morvelt.ReadError) as raised:
        morvelt.read(bad)
    assert str(raised.value).startswith(str(bad))
    assert isinstance(raised.value, ValueError)
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.read(bad, energy="best")
    assert raised.value.argument == "energy"


def test_read_a_text_spectrum(tmp_path):
    path = tmp_path / "plain.txt"
    path.write_text("\n".join(str(c) for c in [5, 7, 9, 7, 5]) + "\n")
    spectrum = morvelt.read(path)
    assert spectrum.format == "text" and spectrum.counts.tolist() == [5, 7, 9, 7, 5]
    assert not spectrum.calibrated and spectrum.live_time is None


def test_file_names_as_the_system_spells_them(tmp_path):
    # A name that is not UTF-8, as os.listdir gives it back: a str with
    # surrogate escapes. str, bytes and os.PathLike all name the same file.
    raw = os.fsencode(tmp_path) + b"/sp\xe9ctre.txt"
    with open(raw, "wb") as f:
        f.write(b"5\n7\n9\n")
    (listed,) = os.listdir(tmp_path)
    assert listed == "sp\udce9ctre.txt"
    for name in (os.path.join(tmp_path, listed), raw, tmp_path / listed):
        assert morvelt.read(name).counts.tolist() == [5, 7, 9]
    with open(raw, "wb") as f:
        f.write(b"$DATA:\n0 3\n1\nx\n")
    with pytest.raises(morvelt.ReadError) as raised:
        morvelt.read(raw)
    assert str(raised.value).startswith(os.fsdecode(raw) + ": ")
    with pytest.raises(FileNotFoundError) as missing:
        morvelt.read(raw + b"-missing")
    assert missing.value.filename == os.fsdecode(raw + b"-missing")


@pytest.mark.parametrize("kwargs, argument", [
    (dict(path=5), "path"), (dict(path=None), "path"),
    (dict(detector=3), "detector"), (dict(energy=b"auto"), "energy"),
    (dict(energy="best"), "energy"),
])
def test_read_argument_errors(tmp_path, kwargs, argument):
    path = tmp_path / "plain.txt"
    path.write_text("5\n7\n9\n")
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.read(**{"path": path, **kwargs})
    assert raised.value.argument == argument
