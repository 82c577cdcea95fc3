"""A search drawn with Matplotlib, laid out as the tool's SVG plot. Matplotlib is
imported only when a plot is asked for."""

from __future__ import annotations

from typing import Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from ._result import Result
from ._spectrum import Spectrum

_COUNTS = "#1f4e9c"
_RESPONSE = "#1f77b4"
_THRESHOLD = "#d62728"
_PEAK = "#e67e22"
_FLAGGED = "#7f7f7f"


def _response_ticks(linear, low, high):
    """0 and powers of ten past the linear zone, at most three on either side."""
    ticks = [0.0]
    for sign, reach in ((1.0, high), (-1.0, -low)):
        first = int(np.ceil(np.log10(linear * 2.0)))
        side = [10.0 ** k for k in range(first, 20) if 10.0 ** k <= reach]
        stride = max(1, -(-len(side) // 3))
        ticks += [sign * t for t in side[::-1][::stride]]
    return sorted(ticks)


def plot(result: Result, spectrum: Union[Spectrum, ArrayLike], *, figure=None,
         title: Optional[str] = None, labels: bool = True) -> Tuple[object, object]:
    """Plot a search: the counts on a log scale above, the library's response and
    threshold below on an axis of their own (symmetric log, linear within the
    typical threshold, so that weak peaks show beside strong ones).

    Reported peaks are marked and labelled (keV when the spectrum is
    calibrated, else the channel position); flagged candidates, present when
    the search had include_flagged=True, are drawn apart in grey with their
    reason. The x axis is in keV when the spectrum's calibration rises over
    all its channels. figure: a Matplotlib Figure to draw on (default: a new
    one). Returns the two axes (counts, response).
    """
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError("morvelt.plot needs Matplotlib (Debian: python3-matplotlib)") \
            from error
    counts = np.asarray(spectrum.counts if isinstance(spectrum, Spectrum) else spectrum,
                        dtype=np.float64)
    if counts.shape != result.filtered.shape:
        raise ValueError(f"spectrum has {counts.shape} channels, the result is for "
                         f"{result.filtered.shape}")
    channels = result.first_channel + np.arange(len(counts), dtype=np.float64)
    x = channels
    in_kev = False
    if isinstance(spectrum, Spectrum) and spectrum.calibrated and len(counts) > 1:
        energies = spectrum.energies(channels)
        in_kev = bool(np.all(np.isfinite(energies)) and np.all(np.diff(energies) > 0))
        if in_kev:
            x = energies

    if figure is None:
        figure = plt.figure(figsize=(12, 7), layout="constrained")
    top, bottom = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [2.4, 1]})

    top.step(x, counts, where="mid", color=_COUNTS, linewidth=0.7, label="counts")
    # Empty channels drop out of the log scale.
    top.set_yscale("log", nonpositive="mask")
    top.set_ylabel("counts")

    peaks = result.peaks
    index = peaks.channel - result.first_channel
    at = peaks.energy_kev if in_kev else peaks.position
    reported = peaks.flag == ""
    height = np.where(counts[index] > 0, counts[index], np.nan)
    top.plot(at[reported], height[reported] * 1.25, "v", color=_PEAK, markersize=5,
             label="peaks")
    if np.any(~reported):
        top.plot(at[~reported], height[~reported] * 1.25, "x", color=_FLAGGED, markersize=5,
                 label="flagged")
    if labels:
        for peak, x_peak, y_peak in zip(peaks, at, height):
            if not np.isfinite(y_peak):
                continue
            text = f"{x_peak:.1f}" if in_kev else f"{peak.position:.1f}"
            if peak.flag:
                text += f" ({peak.flag})"
            top.annotate(text, (x_peak, y_peak * 1.6), rotation=90, ha="center", va="bottom",
                         fontsize=7, color=_FLAGGED if peak.flag else "#a04000")
    positive = counts[counts > 0]
    if len(positive):
        # Room above the highest peak for its label.
        top.set_ylim(max(positive.min() * 0.5, 0.1), positive.max() * 30)
    top.legend(loc="upper right", fontsize=8)

    bottom.plot(x, result.filtered, color=_RESPONSE, linewidth=0.7, label="response")
    bottom.plot(x, result.threshold, color=_THRESHOLD, linewidth=0.7, linestyle="--",
                label="threshold")
    bottom.plot(at[reported], result.filtered[index[reported]], "o", color=_PEAK,
                fillstyle="none", markersize=5)
    magnitudes = np.abs(result.threshold[np.isfinite(result.threshold) & (result.threshold != 0)])
    linear = float(np.median(magnitudes)) if len(magnitudes) else 1.0
    bottom.set_yscale("symlog", linthresh=linear)
    bottom.set_yticks(_response_ticks(linear, *bottom.get_ylim()))
    bottom.axhline(0.0, color="#999999", linewidth=0.5)
    bottom.set_ylabel("filter response")
    bottom.set_xlabel("energy (keV)" if in_kev else "channel")
    bottom.legend(loc="lower right", fontsize=8)
    if len(x) > 1:
        bottom.set_xlim(x[0], x[-1])

    for ax in (top, bottom):
        ax.grid(True, color="#dddddd", linewidth=0.5)
    n = len(peaks) - int(np.count_nonzero(~reported))
    flagged = ", ".join(f"{count} {name}" for name, count in result.flagged.items() if count)
    summary = (f"{len(counts)} channels, {result.width.description}, sigma {result.sigma:g}, "
               f"{n} peak{'' if n == 1 else 's'}" + (f"; flagged: {flagged}" if flagged else ""))
    if title:
        top.set_title(f"{title}\n{summary}", loc="left", fontsize=10)
    else:
        top.set_title(summary, loc="left", fontsize=9)
    return top, bottom
