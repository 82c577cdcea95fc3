"""The interactive page from Python is the tool's page: the same bytes for the
same file and options, shown by Jupyter in a sandboxed frame, and working in a
real browser."""

import html
import os
import re
import subprocess
import sys
import time

import numpy as np
import pytest

import morvelt
from conftest import SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples" / "data" / "hpge_example.txt"
TOOL = os.environ.get("MORVELT_TOOL")


@pytest.mark.skipif(not TOOL, reason="the morvelt tool was not built (MORVELT_TOOL unset)")
@pytest.mark.parametrize("tool_options, keywords", [
    ([], {}),
    (["--all", "--sigma", "4", "--fwhm", "3"], dict(include_flagged=True, sigma=4, fwhm=3)),
    (["--no-fit"], dict(fit=False)),
])
def test_the_page_is_the_tool_s_byte_for_byte(tmp_path, tool_options, keywords):
    theirs, ours = tmp_path / "tool.html", tmp_path / "python.htm"
    subprocess.run([TOOL, "peaks", str(EXAMPLE), *tool_options, "--html", str(theirs)],
                   check=True, capture_output=True, timeout=120)
    result = morvelt.find_peaks(morvelt.read(str(EXAMPLE)), **keywords)
    result.to_html(ours)
    assert ours.read_bytes() == theirs.read_bytes()
    page = morvelt.plot(result, interactive=True)
    assert page.html.encode() == theirs.read_bytes()


def _spe(path, counts, live_time, calibration=None):
    with open(path, "w") as f:
        f.write(f"$MEAS_TIM:\n{live_time} {live_time}\n$DATA:\n0 {len(counts) - 1}\n")
        f.write("".join(f"{int(c)}\n" for c in counts))
        if calibration:
            f.write(f"$ENER_FIT:\n{calibration[0]} {calibration[1]}\n")
    return str(path)


def _lines(seed, found):
    x = np.arange(2048)
    expected = np.full(2048, 30.0)
    for centre, area in found:
        expected += area / (2.0 * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x - centre) / 2.0) ** 2)
    return np.random.default_rng(seed).poisson(expected)


@pytest.mark.skipif(not TOOL, reason="the morvelt tool was not built (MORVELT_TOOL unset)")
def test_a_page_with_a_background_or_a_calibration_option_is_the_tool_s(tmp_path):
    # A line in both, one only in the sample, one only in the background.
    sample = _spe(tmp_path / "sample.spe", _lines(1, [(500, 20000), (900, 8000)]), 100,
                  (0.5, 0.5))
    background = _spe(tmp_path / "background.spe", _lines(2, [(500, 3000), (1400, 5000)]), 200,
                      (0.5, 0.5))
    for tool_options, read_energy, keywords in (
            (["--background", background], "auto", dict(background=background)),
            (["--calibration", "none"], "none", {})):
        theirs, ours = tmp_path / "tool.html", tmp_path / "python.html"
        subprocess.run([TOOL, "peaks", sample, *tool_options, "--html", str(theirs)],
                       check=True, capture_output=True, timeout=120)
        result = morvelt.find_peaks(morvelt.read(sample, energy=read_energy), **keywords)
        result.to_html(ours)
        assert ours.read_bytes() == theirs.read_bytes(), tool_options
    page = theirs.read_text()
    assert '"calibration_option": "none"' in page
    with_background = morvelt.plot(morvelt.find_peaks(morvelt.read(sample), background=background),
                                   interactive=True).html
    assert '"net_area"' in with_background and '"background_only"' in with_background


def test_a_page_for_counts_alone_and_in_jupyter(tmp_path):
    x = np.arange(2048)
    counts = np.random.default_rng(3).poisson(
        40.0 + 9000.0 * np.exp(-0.5 * ((x - 700.3) / 2.0) ** 2)).astype(np.float64)
    result = morvelt.find_peaks(counts)
    page = morvelt.plot(result, interactive=True, title="run <7> & co")
    text = page.html
    assert text.startswith("<!DOCTYPE html>") and "<script src" not in text
    # The file's text cannot close the data's script element.
    assert "run \\u003c7> & co" in text and "run <7>" not in text
    shown = page._repr_html_()
    frame = re.fullmatch(r'<iframe sandbox="allow-scripts" [^>]*srcdoc="([^"]*)"></iframe>', shown)
    assert frame and html.unescape(frame.group(1)) == text
    page.save(tmp_path / "counts.html")
    assert (tmp_path / "counts.html").read_text() == text
    # The spectrum given to plot is the one searched, with the result's options.
    other = morvelt.plot(result, counts * 2, interactive=True)
    assert other.html != text


@pytest.mark.parametrize("path", ["peaks.svg", "peaks", ""])
def test_pages_are_written_under_html_names_only(tmp_path, path):
    result = morvelt.find_peaks(morvelt.read(str(EXAMPLE)))
    with pytest.raises(morvelt.ArgumentError) as raised:
        result.to_html(tmp_path / path if path else path)
    assert raised.value.argument == "path"
    for call in (lambda: morvelt.plot(result, interactive="yes"),
                 lambda: result.to_html(tmp_path / "peaks.html", name=5)):
        with pytest.raises(morvelt.ArgumentError):
            call()
    assert isinstance(morvelt.plot(result, interactive=np.True_), morvelt.Page)


def test_a_calibrated_by_spectrum_s_page_shows_its_energies(tmp_path):
    spectrum = morvelt.read(str(EXAMPLE))
    uncalibrated = morvelt.Spectrum(spectrum.counts)
    c = morvelt.calibrate(uncalibrated, lines=[121.8, 661.7, 1332.5])
    page = morvelt.plot(morvelt.find_peaks(uncalibrated.calibrated_by(c)), interactive=True,
                        title="x.txt").html
    assert '"kev":true' in page and '"source": "lines"' in page


def test_the_page_in_chromium():
    sys.path.insert(0, str(SOURCE_DIR / "tools" / "tests"))
    import html_page_browser as browser
    missing = browser.browser_missing()
    if missing:
        pytest.skip(missing)
    out = os.environ.get("MORVELT_PAGE_OUTPUT") or os.path.join(
        os.environ.get("TMPDIR", "/tmp"), f"morvelt-python-page-{os.getpid()}")
    os.makedirs(out, exist_ok=True)
    # 16k channels, the size of the page's goals, with flagged candidates listed.
    x = np.arange(16384)
    expected = 60.0 * np.exp(-x / 6000.0) + 5.0
    for centre, area in ((900.0, 4e4), (2400.5, 2e4), (7000.2, 8e3), (12000.0, 3e3)):
        fwhm = 2.0 + 0.0004 * centre
        s = fwhm / 2.3548
        expected += area / (s * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((x - centre) / s) ** 2)
    expected[9000:] += 40.0  # a step
    spectrum = morvelt.Spectrum(np.random.default_rng(8).poisson(expected).astype(np.float64),
                                calibration=(0.0, 0.25), live_time=600.0)
    result = morvelt.find_peaks(spectrum, include_flagged=True)
    page = os.path.join(out, "page.html")
    result.to_html(page, name="simulated 16k")
    measured = browser.check_page(page, result.peaks.channel.tolist(), out)
    with open(os.path.join(out, "measured.txt"), "w") as note:
        note.write(measured + "\n")

    # As Jupyter shows it: in its sandboxed frame inside a notebook's page.
    notebook = os.path.join(out, "notebook.html")
    with open(notebook, "w") as host:
        host.write("<!DOCTYPE html><html><body><p>notebook</p>" +
                   morvelt.plot(result, interactive=True)._repr_html_() + "</body></html>")
    from selenium.webdriver.common.by import By
    with browser.headless_chromium() as chromium:
        chromium.get("file://" + notebook)
        chromium.switch_to.frame(chromium.find_element(By.TAG_NAME, "iframe"))
        start = time.monotonic()
        while chromium.execute_script("return document.body.dataset.ready") != "1":
            assert time.monotonic() - start < 30, "the framed page never got ready"
            time.sleep(0.02)
        rows = chromium.find_elements(By.CSS_SELECTOR, "#peaks tbody tr")
        assert len(rows) == len(result.peaks)
        assert not [e for e in chromium.get_log("browser") if e["level"] == "SEVERE"]
