"""The interactive page in headless Chromium: it loads with no console
error, its table lists the file's peaks, a click on a row zooms, and a
screenshot lands in the output folder; with a background, the table shows
each peak's correction and the lines only in the background are listed.
Skips (exit 77) without Chromium, its driver or Selenium.

Usage: html_page_browser.py MORVELT OUTPUT_FOLDER
(python/tests/test_page.py calls check_page on the page written from Python.)
"""

import contextlib
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def main():
    tool, out = sys.argv[1], sys.argv[2]
    if browser_missing():
        print(f"skipped: {browser_missing()}")
        return SKIP
    os.makedirs(out, exist_ok=True)
    # A 16k-channel spectrum, the size the page's goals name.
    spectrum = os.path.join(out, "nai16k.txt")
    subprocess.run([tool, "simulate", "--detector", "hpge", "--channels", "16384", "-o", spectrum],
                   check=True)
    page = os.path.join(out, "page.html")
    run = subprocess.run([tool, "peaks", spectrum, "--all", "--format", "json", "--html", page],
                         check=True, capture_output=True, text=True)
    listed = [p["channel"] for p in json.loads(run.stdout)["files"][0]["peaks"]]
    print(check_page(page, listed, out))
    sample, background = background_pair(tool, out)
    page = os.path.join(out, "background.html")
    run = subprocess.run([tool, "peaks", sample, "--background", background, "--format", "json",
                          "--html", page], check=True, capture_output=True, text=True)
    document = json.loads(run.stdout)["files"][0]
    print(check_background_page(page, len(document["peaks"]),
                                len(document["background"]["background_only"])))
    return 0


def spe(path, counts, live_time):
    with open(path, "w") as f:
        f.write(f"$MEAS_TIM:\n{live_time} {live_time}\n$DATA:\n0 {len(counts) - 1}\n")
        f.write("".join(f"{c}\n" for c in counts))


def background_pair(tool, out):
    """Two simulated SPE files with live times: a sample, and a background of
    other counts with a line of its own at channel 450."""
    made = []
    for seed in ("3", "4"):
        run = subprocess.run([tool, "simulate", "--channels", "1024", "--seed", seed],
                             check=True, capture_output=True, text=True)
        made.append([int(float(t)) for t in run.stdout.split("\n")
                     if t.strip() and not t.startswith("#")])
    sample, other = made
    background = [c // 4 for c in other]
    for x in range(440, 461):
        background[x] += round(3000 * 0.3989 / 1.2 * 2.718281828 ** (-0.5 * ((x - 450) / 1.2) ** 2))
    paths = os.path.join(out, "sample.spe"), os.path.join(out, "background.spe")
    spe(paths[0], sample, 100)
    spe(paths[1], background, 50)
    return paths


def check_background_page(page, peaks, only):
    """The page of a search with a background: every row carries the
    correction's columns, and the background's own lines are listed."""
    from selenium.webdriver.common.by import By
    with headless_chromium() as browser:
        browser.get("file://" + os.path.abspath(page))
        start = time.monotonic()
        while browser.execute_script("return document.body.dataset.ready") != "1":
            assert time.monotonic() - start < 30, "the page never got ready"
            time.sleep(0.02)
        errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors
        head = [th.text for th in browser.find_elements(By.CSS_SELECTOR, "#peaks thead th")]
        correction = ["background_area", "background_area_sd", "net_area", "net_area_sd",
                      "net_rate_cps", "net_rate_cps_sd"]
        assert head[-len(correction):] == correction, head
        rows = browser.find_elements(By.CSS_SELECTOR, "#peaks tbody tr")
        assert len(rows) == peaks, (len(rows), peaks)
        net = head.index("net_area")
        for r in rows:
            cells = r.find_elements(By.TAG_NAME, "td")
            assert len(cells) == len(head) and cells[net].text, [c.text for c in cells]
        listed = browser.find_elements(By.CSS_SELECTOR, "#background-only tbody tr")
        assert only >= 1 and len(listed) == only, (len(listed), only)
        return f"background page: {len(rows)} rows with their correction, {only} lines only " \
               "in the background"


def browser_missing():
    """What is missing for the check, or "" when nothing is."""
    if importlib.util.find_spec("selenium") is None:
        return "no python3-selenium"
    if not (os.environ.get("MORVELT_CHROMIUM") or shutil.which("chromium")) or \
            not shutil.which("chromedriver"):
        return "no chromium or chromedriver"
    return ""


def check_page(page, listed, out):
    """Loads `page` in headless Chromium and checks it against the channels of
    the peaks it should list; the screenshot goes to `out`. Returns a line
    saying what it measured."""
    from selenium.webdriver.common.by import By
    size = os.path.getsize(page)
    assert size < 2 * 1024 * 1024, f"page of {size} bytes"
    with headless_chromium() as browser:
        start = time.monotonic()
        browser.get("file://" + os.path.abspath(page))
        while browser.execute_script("return document.body.dataset.ready") != "1":
            assert time.monotonic() - start < 30, "the page never got ready"
            time.sleep(0.02)
        loaded = time.monotonic() - start
        errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors
        rows = browser.find_elements(By.CSS_SELECTOR, "#peaks tbody tr")
        assert len(rows) == len(listed), (len(rows), len(listed))
        channels = sorted(int(r.find_elements(By.TAG_NAME, "td")[0].text) for r in rows)
        assert channels == sorted(listed)
        canvas = browser.find_element(By.ID, "plot")
        whole = [float(v) for v in canvas.get_attribute("data-view").split(",")]
        reported = [r for r in rows if "flagged" not in (r.get_attribute("class") or "")]
        assert reported, "no reported peak to click"
        reported[0].click()
        zoomed = [float(v) for v in canvas.get_attribute("data-view").split(",")]
        assert zoomed[1] - zoomed[0] < (whole[1] - whole[0]) / 10, (whole, zoomed)
        cells = reported[0].find_elements(By.TAG_NAME, "td")
        # The axis is in keV for a calibrated spectrum, else in channels.
        peak_x = float(cells[3].text or cells[1].text)
        assert zoomed[0] <= peak_x <= zoomed[1], (peak_x, zoomed)
        # The log/linear toggle redraws without an error.
        browser.find_element(By.ID, "logscale").click()
        errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors
        browser.save_screenshot(os.path.join(out, "page.png"))
        return f"page {size} bytes, {len(rows)} rows, ready in {loaded:.3f} s"


@contextlib.contextmanager
def headless_chromium():
    """A Selenium driver of headless Chromium with its own profile, keeping the
    console's messages (browser.get_log("browser"))."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("MORVELT_CHROMIUM") or shutil.which("chromium")
    profile = tempfile.mkdtemp(prefix="morvelt-chromium-")
    for a in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--user-data-dir=" + profile, "--window-size=1300,1000"]:
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    try:
        yield browser
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
