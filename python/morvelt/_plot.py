"""A quick look at one search: Matplotlib is imported only when asked for."""

import numpy as np


def plot(result, counts, ax=None):
    """Plot a spectrum with its filter response, threshold and peaks.

    The counts go on ``ax`` (a new figure's axes when None) on a log scale;
    the response and threshold on a second y axis sharing its x axis. Peaks
    are marked at their positions and heights, and on the response at their
    channels. Returns (ax, response_ax).
    """
    counts = np.asarray(counts, dtype=np.float64)
    if counts.shape != result.filtered.shape:
        raise ValueError(f"counts has shape {counts.shape}, the result is for "
                         f"{result.filtered.shape}")
    if ax is None:
        try:
            import matplotlib.pyplot as plt
        except ImportError as error:
            raise ImportError("morvelt.plot needs Matplotlib (Debian: python3-matplotlib)") \
                from error
        _, ax = plt.subplots(figsize=(10, 4))
    channel = np.arange(len(counts))
    ax.step(channel, counts, where="mid", color="C0", linewidth=0.8, label="counts")
    # Empty channels simply drop out of the log scale.
    ax.set_yscale("log", nonpositive="mask")
    ax.set_xlabel("channel")
    ax.set_ylabel("counts")
    shown = np.isfinite(result.positions) & (result.heights > 0)
    ax.plot(result.positions[shown], result.heights[shown], "v", color="C3", label="peaks")

    response_ax = ax.twinx()
    response_ax.plot(channel, result.filtered, color="C1", linewidth=0.8, label="response")
    response_ax.plot(channel, result.threshold, color="C2", linewidth=0.8, linestyle="--",
                     label="threshold")
    response_ax.plot(result.channels, result.filtered[result.channels], "o", color="C3",
                     fillstyle="none")
    response_ax.set_ylabel("filter response")

    handles, labels = ax.get_legend_handles_labels()
    more_handles, more_labels = response_ax.get_legend_handles_labels()
    ax.legend(handles + more_handles, labels + more_labels, loc="upper right")
    return ax, response_ax
