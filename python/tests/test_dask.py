"""morvelt.dask on a local cluster of worker processes equals the serial search."""

import os
import subprocess
import sys

import numpy as np
import pytest
from conftest import SOURCE_DIR, bits

import morvelt

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import morvelt.dask  # noqa: E402

# Tornado, under distributed, warns about its own event loop.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True,
                                       dashboard_address=None)
    with cluster, distributed.Client(cluster) as c:
        yield c


def test_cluster_equals_serial(client):
    rng = np.random.default_rng(7)
    x = np.arange(1024)
    spectra = rng.poisson(100.0 + 3000.0 * np.exp(-0.5 * ((x - 400.0) / 2.5) ** 2),
                          size=(90, 1024)).astype(np.float64)
    # Uneven chunks along the spectra, and the channels split too.
    array = da.from_array(spectra, chunks=((10, 35, 45), (512, 512)))
    bag = morvelt.dask.find_peaks(array, fwhm=5.9, include_flagged=True)
    assert bag.npartitions == 3
    results = bag.compute()
    # Every worker took part, so the results crossed process boundaries.
    assert len(client.scheduler_info()["workers"]) == 3
    serial = morvelt.find_peaks_many(spectra, fwhm=5.9, include_flagged=True)
    assert len(results) == len(serial) == 90
    for a, b in zip(results, serial):
        assert a.peaks.to_numpy().tobytes() == b.peaks.to_numpy().tobytes()
        assert bits(a.filtered) == bits(b.filtered)
        assert bits(a.response_sd) == bits(b.response_sd)
        assert a.width == b.width and a.flagged == b.flagged
    assert sum(len(r.peaks) for r in results) >= 90


def test_options_checked_before_any_task():
    array = da.zeros((4, 100), chunks=(2, 100))
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.dask.find_peaks(array, sigma=-1)
    assert raised.value.argument == "sigma"
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.dask.find_peaks(da.zeros(100, chunks=50))
    assert raised.value.argument == "spectra"


@pytest.mark.parametrize("compute", [lambda bag: bag.compute(), morvelt.dask.compute])
def test_a_bad_row_is_named_in_the_whole_array(client, compute):
    spectra = np.full((30, 200), 5.0)
    spectra[17, 50] = np.nan
    bag = morvelt.dask.find_peaks(da.from_array(spectra, chunks=((10, 5, 15), 200)), fwhm=4)
    with pytest.raises(morvelt.ArgumentError) as raised:
        compute(bag)
    assert raised.value.argument == "spectra[17]"
    assert str(raised.value).startswith("spectra[17] counts ")


def example_from_the_docs():
    text = (SOURCE_DIR / "docs" / "python.md").read_text()
    dask_section = text[text.index("\n## Dask\n"):]
    return dask_section.split("```python\n", 1)[1].split("```", 1)[0]


def test_the_docs_example_runs_as_a_script(tmp_path):
    # As a user runs it: a file of its own, the main module of a fresh Python.
    script = tmp_path / "search_dask.py"
    script.write_text(example_from_the_docs())
    done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                          text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.startswith("2000 spectra, ")


def _rows(seed, first, count, channels=1024):
    """Rows of a seeded set, made wherever this runs (here: on the workers)."""
    x = np.arange(channels)
    rng = np.random.default_rng([seed, first])
    return rng.poisson(80.0 + 2500.0 * np.exp(-0.5 * ((x - 300.0) / 2.5) ** 2),
                       size=(count, channels)).astype(np.float64)


def test_chunks_made_on_the_workers(client):
    # Each chunk is made by its task: no array crosses from the client.
    sizes = (7, 20, 13)
    firsts = np.cumsum((0,) + sizes[:-1])
    blocks = [da.from_delayed(dask.delayed(_rows)(3, int(f), n), shape=(n, 1024),
                              dtype=np.float64) for f, n in zip(firsts, sizes)]
    array = da.concatenate(blocks)
    results = morvelt.dask.find_peaks(array, fwhm=5.9, fit=False).compute()
    serial = morvelt.find_peaks_many(np.concatenate([_rows(3, int(f), n)
                                                     for f, n in zip(firsts, sizes)]),
                                     fwhm=5.9, fit=False)
    assert [r.peaks.to_numpy().tobytes() for r in results] == \
        [r.peaks.to_numpy().tobytes() for r in serial]
    assert all(bits(a.threshold) == bits(b.threshold) for a, b in zip(results, serial))


def test_compute_gathers_each_partition_as_one_block(client):
    spectra = _rows(9, 0, 60)
    bag = morvelt.dask.find_peaks(da.from_array(spectra, chunks=(25, 1024)), fwhm=5.9)
    tables = morvelt.dask.compute(bag.map(lambda r: r.peaks))
    serial = morvelt.find_peaks_many(spectra, fwhm=5.9)
    assert [t.to_numpy().tobytes() for t in tables] == \
        [r.peaks.to_numpy().tobytes() for r in serial]
    # Whole results too, arrays and all, in order; and without a cluster.
    results = morvelt.dask.compute(bag)
    assert [bits(r.filtered) for r in results] == [bits(r.filtered) for r in serial]
    with dask.config.set(scheduler="sync"):
        assert [t.to_numpy().tobytes() for t in
                morvelt.dask.compute(bag.map(lambda r: r.peaks))] == \
            [t.to_numpy().tobytes() for t in tables]
    assert morvelt.dask.compute(morvelt.dask.find_peaks_files([])) == []


def test_a_packed_partition_is_one_message_part():
    from distributed.protocol import to_serialize
    from distributed.protocol.serialize import merge_and_deserialize, serialize_and_split

    def sent(value):  # as a worker sends a task's value
        return serialize_and_split(to_serialize(value))

    def records(table):
        return table.to_numpy() if isinstance(table, morvelt.PeakTable) else table

    results = morvelt.find_peaks_many(_rows(4, 0, 30), fwhm=5.9)
    # A list crosses one part per item (what compute avoids); packed, as one,
    # NumPy arrays too (which pickle would send as parts of their own).
    for tables in ([r.peaks for r in results], [r.peaks.to_numpy() for r in results]):
        assert len(sent(list(tables))[1]) >= len(tables)
        header, frames = sent(morvelt.dask._pack(tables))
        assert len(frames) == 1
        again = merge_and_deserialize(header, frames)
        assert [np.asarray(records(t)).tobytes() for t in again] == \
            [np.asarray(records(t)).tobytes() for t in tables]
    # What plain pickle cannot send still goes, as distributed sends it.
    square = morvelt.dask._pack([lambda x: x * x, 3])
    again = merge_and_deserialize(*sent(square))
    assert again[0](again[1]) == 9


@pytest.fixture(scope="module")
def spectrum_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("spectra")
    paths = []
    for k, row in enumerate(_rows(5, 0, 11)):
        path = folder / f"s{k:02}.txt"
        path.write_text("\n".join(f"{v:g}" for v in row) + "\n")
        paths.append(path)
    return paths


def test_files_read_on_the_workers(client, spectrum_files):
    # Four files a task: three partitions, the last one short; order as given.
    bag = morvelt.dask.find_peaks_files(spectrum_files, files_per_task=4, fwhm=5.9)
    assert bag.npartitions == 3
    results = bag.compute()
    serial = morvelt.find_peaks_many([morvelt.read(p) for p in spectrum_files], fwhm=5.9)
    assert len(results) == 11
    for a, b in zip(results, serial):
        assert a.peaks.to_numpy().tobytes() == b.peaks.to_numpy().tobytes()
        assert bits(a.filtered) == bits(b.filtered)
    assert morvelt.dask.find_peaks_files([], fwhm=5.9).compute() == []


def test_files_errors(client, spectrum_files, tmp_path):
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.dask.find_peaks_files(spectrum_files, files_per_task=0)
    assert raised.value.argument == "files_per_task"
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.dask.find_peaks_files(spectrum_files, energy="keV")
    assert raised.value.argument == "energy"
    with pytest.raises(morvelt.ArgumentError) as raised:
        morvelt.dask.find_peaks_files(spectrum_files, fwhm=-2.0)
    assert raised.value.argument == "fwhm"
    # A missing file fails its task, on the worker, when the bag is computed.
    missing = tmp_path / "missing.txt"
    bag = morvelt.dask.find_peaks_files([spectrum_files[0], missing])
    with pytest.raises(FileNotFoundError):
        bag.compute()
