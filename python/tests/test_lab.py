"""After the peak table: calibration from known lines, the built-in sources and
detection limits, as the layer gives them (include/morvelt/lab.hpp)."""

import json
import math
import pickle
import subprocess

import numpy as np
import pytest

import morvelt
from conftest import SOURCE_DIR, spectra_dir

EXAMPLE = SOURCE_DIR / "examples" / "data" / "hpge_example.txt"
SPECTRA = spectra_dir()
TOOL = __import__("os").environ.get("MORVELT_TOOL")


def measured(name):
    path = SPECTRA / "raw" / name if SPECTRA else None
    if path is None or not path.is_file():
        pytest.skip(f"{name} not found in the measured spectra ({SPECTRA or '../shared/spectra'})")
    return path


def true_lines(path):
    """The example's '# line channel fwhm area energy_kev' comments."""
    return [[float(v) for v in line.split()[2:]] for line in open(path)
            if line.startswith("# line ")]


@pytest.fixture(scope="module")
def example():
    return morvelt.read(EXAMPLE)


def test_lines_given_by_energy_fit_the_example_s_own_calibration(example):
    result = morvelt.find_peaks(example)
    energies = [1460.8, 121.8, 661.7, 1332.5, 344.3, 1173.2]  # in no order
    c = morvelt.calibrate(result, lines=energies, terms=2)
    assert c.terms == 2 and c.dof == len(energies) - 2
    assert morvelt.calibrate(result, lines=energies).terms == 3  # chosen with six lines
    assert c.coefficients == pytest.approx(example.calibration, abs=0.02)
    assert c.matched.line_energy_kev.tolist() == sorted(energies)
    # Each row: the fitted energy at the peak's position, and the residual from it.
    assert c.matched.energy_kev == pytest.approx(c.energy(c.matched.position), rel=1e-15)
    assert c.matched.residual_kev == pytest.approx(c.matched.energy_kev - c.matched.line_energy_kev)
    # Placed at each peak's maximum: a Gaussian's centre, where no tail was fitted.
    assert c.matched.position == pytest.approx(result.peaks.position[c.matched.peak], abs=1e-3)
    assert c.max_abs_residual_kev < 0.1
    # The example's lines at 511 and 778.9 keV were not given: not listed either.
    assert len(c.unmatched) == 0
    # The calibration's s.d. is that of c0 at channel 0 and grows away from the lines.
    assert c.energy_sd([0.0])[0] == pytest.approx(math.sqrt(c.covariance[0, 0]))
    assert c.energy_sd([4000.0])[0] > c.energy_sd([1500.0])[0]
    assert c.matched.to_pandas()["emitter"].tolist() == [""] * len(energies)


def test_a_result_from_a_batch_calibrates_as_a_single_search(example):
    single = morvelt.calibrate(morvelt.find_peaks(example), lines=[121.8, 661.7, 1332.5])
    batch = morvelt.find_peaks_many([example, example.counts])
    for result in batch:
        c = morvelt.calibrate(result, lines=[121.8, 661.7, 1332.5])
        assert c.coefficients == single.coefficients
    # A spectrum alone is searched with the default options.
    assert morvelt.calibrate(example, lines=[121.8, 661.7, 1332.5]).coefficients == \
        single.coefficients
    # The result still pickles with its spectrum (Dask sends results back).
    again = pickle.loads(pickle.dumps(batch[0]))
    assert morvelt.calibrate(again, lines=[121.8, 661.7, 1332.5]).coefficients == \
        single.coefficients


def test_eu152_calibrates_the_measured_spectrum_read_without_its_calibration():
    path = measured("eu_calib_7cm.Spe")
    spectrum = morvelt.read(path, energy="none")
    assert not spectrum.calibrated
    c = morvelt.calibrate(morvelt.find_peaks(spectrum), source="eu152")
    eu = morvelt.sources()["Eu-152"]
    assert set(c.matched.line_energy_kev) <= set(eu.energy_kev)
    assert len(c.matched) >= 12 and set(c.matched.emitter) == {"Eu-152"}
    # The goal, with the cubic the lines demand (docs/lab.md); the file's own
    # calibration agrees within a keV.
    assert c.max_abs_residual_kev <= 0.15
    assert c.terms == 4 and " x^3 keV;" in repr(c).split("\n")[0]
    own = morvelt.read(path)
    assert np.abs(c.energy(c.matched.position) - own.energies(c.matched.position)).max() < 1.0

    # A later search reports energies by it.
    calibrated = spectrum.calibrated_by(c)
    assert calibrated.calibration == c.coefficients and calibrated.calibrated
    assert calibrated.counts is not spectrum.counts and spectrum.calibration is None
    peaks = morvelt.find_peaks(calibrated).peaks
    nearest = [np.abs(peaks.energy_kev - e).min() for e in c.matched.line_energy_kev]
    assert max(nearest) < 0.35


def test_the_source_table():
    table = morvelt.sources()
    assert list(table)[:3] == ["Am-241", "Ba-133", "Co-57"] and "Th-232" in table
    co60 = table["Co-60"]
    assert co60.energy_kev.tolist() == sorted(co60.energy_kev.tolist())
    assert co60[0].energy_kev == pytest.approx(1173.2, abs=0.1) and co60[0].energy_sd_kev > 0
    assert all(len(lines) and np.all(lines.intensity > 0) for lines in table.values())
    assert set(table["Th-232"].emitter) > {"Tl-208"}


@pytest.mark.parametrize("call, error, argument", [
    (dict(source="Xx-999"), morvelt.ArgumentError, "source"),
    (dict(source=60), morvelt.ArgumentError, "source"),
    (dict(), morvelt.ArgumentError, "lines"),
    (dict(lines=[661.7]), morvelt.ArgumentError, "lines"),
    (dict(lines=[661.7, -1.0]), morvelt.ArgumentError, "lines"),
    (dict(lines="661.7,1332.5"), morvelt.ArgumentError, "lines"),
    (dict(lines=[661.7, 1332.5], source="Co-60"), morvelt.ArgumentError, "lines"),
    (dict(lines=[661.7, 1332.5], terms=4), morvelt.ArgumentError, "terms"),
    (dict(lines=[661.7, 1332.5], terms=2.0), morvelt.ArgumentError, "terms"),
])
def test_calibrate_refuses(example, call, error, argument):
    with pytest.raises(error) as raised:
        morvelt.calibrate(example, **call)
    assert raised.value.argument == argument
    assert str(raised.value).startswith(argument)


@pytest.mark.parametrize("what", ["example.txt", None, b"counts", 3.5])
def test_calibrate_wants_a_result_or_counts(what):
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.calibrate(what, source="Co-60")
    assert raised.value.argument in ("spectrum_or_result", "counts")


def test_a_source_that_does_not_fit_fails():
    flat = morvelt.Spectrum(np.random.default_rng(5).poisson(100.0, 2048).astype(np.float64))
    with pytest.raises(morvelt.CalibrationError):
        morvelt.calibrate(flat, source="Eu-152")
    assert issubclass(morvelt.CalibrationError, ValueError)
    # A measured one: Eu-152 named on a Co-60 spectrum.
    with pytest.raises(morvelt.CalibrationError, match=r"\w"):
        morvelt.calibrate(morvelt.read(measured("Co60LowResNoCalib.spe")), source="Eu-152")


def currie(row, sigma, k=1.645):
    """Currie's L_C and L_D as full-peak areas, worked out apart from the layer
    from the row's window and continuum."""
    sigma0 = math.sqrt(row.continuum + row.continuum_variance)
    lc = sigma * sigma0
    ld = lc + k * k / 2 + k * math.sqrt(k * k / 4 + sigma0 * sigma0 + lc)
    s = row.fwhm / (2 * math.sqrt(2 * math.log(2))) * math.sqrt(2)
    held = 0.5 * (math.erf((row.last + 0.5 - row.channel) / s) -
                  math.erf((row.first - 0.5 - row.channel) / s))
    return lc / held, ld / held


def test_detection_limits_of_lines_found_and_not(example):
    result = morvelt.find_peaks(example, sigma=4)
    limits = morvelt.detection_limits(result, [661.7, 900.0, 1700.0])
    assert limits.columns() == tuple(f for f in morvelt.DetectionLimit._fields)
    found, absent, far = limits
    # Found: the result's own peak, index for index.
    assert found.found and result.peaks[found.peak].area == found.area
    assert found.area_sd == result.peaks[found.peak].area_sd
    assert not absent.found and absent.peak == -1 and math.isnan(absent.area)
    assert absent.channel == pytest.approx(1800.0) and absent.first <= 1800 <= absent.last
    for row in limits:
        assert (row.critical_limit, row.detection_limit) == pytest.approx(
            currie(row, result.sigma), rel=1e-12)
        assert 0 < row.critical_limit < row.detection_limit
    # The example gives no live time: no rates.
    assert math.isnan(absent.detection_limit_cps) and math.isnan(found.area_cps)
    assert limits.to_pandas().shape == (3, len(limits.columns()))


def test_limits_per_second_and_a_source_s_lines():
    spectrum = morvelt.Spectrum(morvelt.read(EXAMPLE).counts, calibration=(0.0, 0.5),
                                live_time=200.0)
    result = morvelt.find_peaks(spectrum)
    limits = morvelt.detection_limits(result, source="Co-60")
    assert limits.energy_kev.tolist() == morvelt.sources()["Co-60"].energy_kev.tolist()
    assert limits.found.all()
    assert limits.area_cps == pytest.approx(limits.area / 200.0)
    assert limits.detection_limit_cps == pytest.approx(limits.detection_limit / 200.0)
    one = morvelt.detection_limits(result, 661.7)
    assert len(one) == 1 and one[0].found


@pytest.mark.parametrize("energies, spectrum_calibration", [
    ([5000.0], (0.0, 0.5)),       # past the spectrum's last channel
    ([661.7, float("nan")], (0.0, 0.5)),
    ([661.7], None),              # no calibration
])
def test_limits_refuse(example, energies, spectrum_calibration):
    spectrum = morvelt.Spectrum(example.counts, calibration=spectrum_calibration)
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.detection_limits(morvelt.find_peaks(spectrum), energies)
    assert raised.value.argument == "energies_kev"


def test_limits_want_energies_or_a_source(example):
    result = morvelt.find_peaks(example)
    for call in (dict(), dict(energies_kev=[661.7], source="Co-60")):
        with pytest.raises(morvelt.ArgumentError) as raised:
            morvelt.detection_limits(result, **call)
        assert raised.value.argument == "energies_kev"


def tool_json(*arguments):
    """The tool's JSON for one file, or a skip when the tool lacks an option."""
    if not TOOL:
        pytest.skip("the morvelt tool was not built (MORVELT_TOOL unset)")
    done = subprocess.run([TOOL, "peaks", "--format", "json", *arguments], capture_output=True,
                          text=True, timeout=120)
    if "was not expected" in done.stderr:
        pytest.skip(f"this tool has no such option: {done.stderr.strip()[:200]}")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)["files"][0]


def test_limits_and_calibration_are_the_tool_s():
    at = [344.3, 900.0, 1460.8]
    report = tool_json(str(EXAMPLE), "--at", ",".join(map(str, at)))
    limits = morvelt.detection_limits(morvelt.find_peaks(morvelt.read(EXAMPLE)), at)
    assert len(report["limits"]) == len(at)
    for ours, theirs in zip(limits, report["limits"]):
        for name, value in ours._asdict().items():
            # JSON has null for NaN and for no peak; `peak` indexes the listed peaks.
            if (isinstance(value, float) and math.isnan(value)) or (name == "peak" and value < 0):
                assert theirs[name] is None, name
            else:
                assert theirs[name] == value, name
    report = tool_json(str(EXAMPLE), "--calibrate-lines", "121.8,661.7,1332.5")
    c = morvelt.calibrate(morvelt.find_peaks(morvelt.read(EXAMPLE)), lines=[121.8, 661.7, 1332.5])
    assert tuple(report["calibration"]["coefficients"]) == c.coefficients


def test_a_result_whose_counts_changed_since_is_refused(example, tmp_path):
    # The counts are not copied by the search: changed in place, they are no
    # longer what the result's peaks were found in.
    spectrum = morvelt.Spectrum(example.counts.copy(), calibration=example.calibration)
    result = morvelt.find_peaks(spectrum)
    spectrum.counts[1300:1350] = 0.0
    for step in (lambda: morvelt.calibrate(result, lines=[121.8, 661.7, 1332.5]),
                 lambda: morvelt.detection_limits(result, [661.7]),
                 lambda: result.to_html(tmp_path / "page.html")):
        with pytest.raises(morvelt.ArgumentError, match="search the spectrum again") as raised:
            step()
        assert raised.value.argument == "result"
