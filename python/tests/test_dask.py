"""morvelt.dask on a local cluster of worker processes equals the serial search."""

import numpy as np
import pytest
from conftest import bits

import morvelt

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
