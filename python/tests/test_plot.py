import numpy as np
import pytest
from conftest import gaussian

import morvelt


def test_plot_writes_a_png(tmp_path):
    matplotlib = pytest.importorskip("matplotlib", reason="Matplotlib not installed")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    counts = np.random.default_rng(3).poisson(10 + gaussian(np.arange(300), 120.2, 4, 3000))
    counts[:20] = 0  # empty channels on the log scale
    result = morvelt.find_peaks(counts, fwhm=4)
    assert len(result) > 0
    ax, response_ax = morvelt.plot(result, counts)
    assert ax.get_yscale() == "log"
    assert response_ax.get_shared_x_axes().joined(ax, response_ax)
    path = tmp_path / "peaks.png"
    ax.figure.savefig(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    plt.close(ax.figure)

    # Into the caller's axes, and refusing counts of another spectrum.
    fig, own = plt.subplots()
    assert morvelt.plot(result, counts, ax=own)[0] is own
    with pytest.raises(ValueError, match="counts"):
        morvelt.plot(result, counts[:-1], ax=own)
    plt.close(fig)
