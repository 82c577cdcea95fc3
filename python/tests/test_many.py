"""Batches on the layer's threads give exactly the one-by-one results, in order."""

import _thread
import multiprocessing
import os
import sys
import threading
import time

import numpy as np
import pytest
from conftest import bits

import morvelt


def same(a, b):
    return (a.peaks.to_numpy().tobytes() == b.peaks.to_numpy().tobytes()
            and bits(a.filtered) == bits(b.filtered)
            and bits(a.threshold) == bits(b.threshold)
            and bits(a.response_sd) == bits(b.response_sd)
            and a.width == b.width and a.flagged == b.flagged
            and a.unsearched == b.unsearched and a.first_channel == b.first_channel)


def synthetic(rng, channels):
    x = np.arange(channels)
    counts = 200.0 * np.exp(-x / (channels / 3)) + 20.0
    for centre in rng.uniform(20, channels - 20, 5):
        counts += rng.uniform(300, 3000) * np.exp(-0.5 * ((x - centre) / 2.0) ** 2)
    return rng.poisson(counts).astype(np.float64)


@pytest.fixture(scope="module")
def block():
    rng = np.random.default_rng(11)
    return np.stack([synthetic(rng, 1024) for _ in range(24)])


@pytest.mark.parametrize("options", [
    {}, dict(fwhm=4.5, include_flagged=True), dict(resolution=(2.0, 0.05, 0.001)),
    dict(library_resolution=(2.0, 0.05, 0.001), block_span=700)],
    ids=["automatic", "fwhm", "resolution", "library_resolution"])
def test_batch_equals_serial(block, options):
    serial = [morvelt.find_peaks(row, **options) for row in block]
    assert sum(len(r.peaks) for r in serial) > 0
    for threads in (None, 1, 5):
        batch = morvelt.find_peaks_many(block, threads=threads, **options)
        assert len(batch) == len(block)
        assert all(same(a, b) for a, b in zip(batch, serial))


def test_sequences_of_spectra_with_their_calibrations(block):
    # Lengths, first channels and calibrations differ from spectrum to spectrum.
    spectra = [morvelt.Spectrum(row[: 600 + 17 * i], calibration=(1.0, 0.5 + 0.01 * i),
                                first_channel=i)
               for i, row in enumerate(block)]
    serial = [morvelt.find_peaks(s, fwhm_kev=2.5) for s in spectra]
    batch = morvelt.find_peaks_many(spectra, fwhm_kev=2.5)
    assert all(same(a, b) for a, b in zip(batch, serial))
    assert all(np.all(np.isfinite(r.peaks.energy_kev)) for r in batch)
    assert batch[3].first_channel == 3
    # Plain lists too; and nothing at all.
    lists = [row.tolist() for row in block[:3]]
    assert all(same(a, morvelt.find_peaks(row)) for a, row in
               zip(morvelt.find_peaks_many(lists), block))
    assert morvelt.find_peaks_many([]) == []
    assert morvelt.find_peaks_many(np.zeros((0, 10))) == []


def test_rows_are_not_copied(block):
    # A strided 2-D array is converted; the result still follows the rows.
    wide = np.repeat(block, 2, axis=1)[:, ::2]
    assert all(same(a, b) for a, b in zip(morvelt.find_peaks_many(wide, fwhm=4),
                                           morvelt.find_peaks_many(block, fwhm=4)))


def test_a_conversion_error_ends_the_batch_cleanly(block):
    # The searches run on while results are converted; an error in a
    # conversion waits for them and surfaces as itself.
    seen = []

    def make_result(parts):
        seen.append(parts)
        if len(seen) == 3:
            raise KeyError("third")
        return parts

    with pytest.raises(KeyError):
        morvelt._morvelt.find_peaks_many(block, morvelt._morvelt.Options(fwhm=4), None,
                                         make_result)
    assert len(seen) == 3
    assert len(morvelt.find_peaks_many(block, fwhm=4)) == len(block)


def test_batch_in_a_forked_child(block):
    # multiprocessing and Dask fork worker processes after the parent has run
    # batches: the child has none of the parent's threads and must search
    # with its own, then exit.
    serial = [morvelt.find_peaks(row, fwhm=4) for row in block]
    assert all(same(a, b) for a, b in zip(morvelt.find_peaks_many(block, fwhm=4, threads=4),
                                           serial))

    def child():
        batch = morvelt.find_peaks_many(block, fwhm=4, threads=4)
        sys.exit(0 if all(same(a, b) for a, b in zip(batch, serial)) else 3)

    process = multiprocessing.get_context("fork").Process(target=child)
    process.start()
    process.join(timeout=120)
    if process.is_alive():
        process.kill()
        process.join()
        pytest.fail("the child's batch did not end")
    assert process.exitcode == 0


def thread_count():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_threads_capped_at_one_per_core_and_none_left_behind(block):
    # The layer keeps up to one worker per core for the next batch; a call
    # asking for more starts no more, and leaves nothing else running.
    morvelt.find_peaks_many(block, fwhm=4, threads=None)
    kept = thread_count()
    assert kept <= (os.cpu_count() or 1) + 1
    for threads in (2000, 1, None):
        assert len(morvelt.find_peaks_many(block, fwhm=4, threads=threads)) == len(block)
        assert thread_count() <= kept


def test_ctrl_c_stops_a_batch_between_spectra():
    # 8000 spectra of 65,536 channels take many seconds on two threads; a
    # Ctrl-C (interrupt_main acts as one) after 0.3 s ends the call with
    # KeyboardInterrupt long before. It is given again every 0.1 s, as a user
    # would: Python drops one that lands in a garbage collector's callback
    # while results are made. The measured latency is in docs/python.md.
    x = np.arange(65536)
    row = np.random.default_rng(3).poisson(50.0 + 2000.0 * np.exp(-0.5 * ((x - 9000) / 3.0) ** 2)
                                           ).astype(np.float64)
    before = thread_count() if os.path.isdir("/proc/self/task") else None
    returned = threading.Event()

    def interrupt():
        while not returned.wait(0.1):
            _thread.interrupt_main()

    start = time.monotonic()
    timer = threading.Timer(0.3, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            morvelt.find_peaks_many([row] * 8000, fwhm=4, threads=2)
    finally:
        returned.set()
        timer.cancel()
        timer.join()
    assert time.monotonic() - start < 4.0
    if before is not None:
        assert thread_count() <= max(before, 2 + 1)
    # The workers are fit for the next batch.
    assert len(morvelt.find_peaks_many([row] * 3, fwhm=4, threads=2)) == 3
