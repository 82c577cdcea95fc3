"""A search drawn with Matplotlib: the panels of docs/plots.md, which the tool's SVG
draws too, from the same arrays of the result. Matplotlib is imported only when a
plot is asked for."""

from __future__ import annotations

from typing import Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from ._errors import argument_error
from ._result import Result
from ._spectrum import Spectrum

_COUNTS = "#1f4e9c"
_RESPONSE = "#1f77b4"
_SIGMA = "#d62728"
_PEAK = "#e67e22"
_FIT = "#2ca02c"
_FLAGGED = "#7f7f7f"
_LABEL_GAP = 0.008  # of the x range: closer labels overlap at the default size
_RESIDUAL_BAND = 2.0  # residual lines at +-this many standard deviations


def _runs(finite: np.ndarray):
    """(start, end) of each run of True, end excluded: one per fit region."""
    edges = np.flatnonzero(np.diff(np.concatenate(([0], finite.astype(np.int8), [0]))))
    return list(zip(edges[::2], edges[1::2]))


def _response_ticks(linear, low, high):
    """0, -linear, and powers of ten past the linear zone, at most three on
    either side."""
    ticks = [0.0, -linear]
    for sign, reach in ((1.0, high), (-1.0, -low)):
        first = int(np.ceil(np.log10(linear * 2.0)))
        side = [10.0 ** k for k in range(first, 20) if 10.0 ** k <= reach]
        stride = max(1, -(-len(side) // 3))
        ticks += [sign * t for t in side[::-1][::stride]]
    return sorted(ticks)


def _labelled(x: np.ndarray, significance: np.ndarray, gap: float) -> np.ndarray:
    """Which of the peaks at x keep a label: the most significant first, each
    one only if no label kept so far lies within gap."""
    keep = np.zeros(len(x), dtype=bool)
    kept = []
    for i in np.argsort(-significance, kind="stable"):
        if all(abs(x[i] - k) >= gap for k in kept):
            keep[i] = True
            kept.append(x[i])
    return keep


def plot(result: Result, spectrum: Union[Spectrum, ArrayLike, None] = None, *, figure=None,
         title: Optional[str] = None, labels: bool = True, interactive: bool = False):
    """Plot a search as the tool's --plot does (docs/plots.md), or with
    interactive=True as its --html page.

    Top: the counts on a log scale; each reported peak marked above them and
    labelled (keV when calibrated, else its position; where labels would
    overlap the most significant keeps its own); flagged candidates, present
    when the search had include_flagged=True, as grey hollow marks with their
    reason in the legend; once the result holds a fit (``result.fitted``, NaN
    outside the regions), each region's fitted counts over them. Middle, only
    when fitted: the residuals (counts - fitted) / sqrt(fitted) in the regions.
    Bottom: the layer's response_sd on a symmetric log scale, linear within
    sigma's size, with a dashed line at -sigma and each peak marked at its own
    response_sd: on the curve at its channel, or, where the resolving pass
    found it or the fit moved it, at a point of its own joined to the curve by
    a stem (docs/plots.md).

    The x axis is in keV when the spectrum's calibration rises over all its
    channels, else the channel number. spectrum: the one searched (default:
    the result's own). figure: a Matplotlib Figure to draw on (default: a new
    one). Returns the axes, top to bottom: (counts, response) or (counts,
    residuals, response).

    interactive=True: a :class:`Page` instead, the tool's self-contained page
    (zoom, pan, log and linear scales, the sortable peak table) for the
    spectrum searched with the result's options; Jupyter shows it, and
    ``page.save(path)`` writes it (as ``result.to_html(path)`` does). title
    is then the file name the page shows; figure and labels do not apply.
    """
    if not isinstance(interactive, (bool, np.bool_)):
        raise argument_error("interactive", f"must be True or False (got {interactive!r:.60})")
    if interactive:
        from ._page import Page, page_bytes
        return Page(page_bytes(result, spectrum, title))
    if spectrum is None:
        if result._source is None:
            raise argument_error("spectrum", "must be given: the result does not carry it")
        spectrum = result._source[0]
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError("morvelt.plot needs Matplotlib (Debian: python3-matplotlib)") \
            from error
    counts = np.asarray(spectrum.counts if isinstance(spectrum, Spectrum) else spectrum,
                        dtype=np.float64)
    if counts.shape != result.response_sd.shape:
        raise argument_error("spectrum", f"has {counts.shape} channels, the result is for "
                             f"{result.response_sd.shape}")
    channels = result.first_channel + np.arange(len(counts), dtype=np.float64)
    x = channels
    in_kev = False
    if isinstance(spectrum, Spectrum) and spectrum.calibrated and len(counts) > 1:
        energies = spectrum.energies(channels)
        in_kev = bool(np.all(np.isfinite(energies)) and np.all(np.diff(energies) > 0))
        if in_kev:
            x = energies
    fitted = getattr(result, "fitted", None)
    fitted = None if fitted is None else np.asarray(fitted, dtype=np.float64)
    has_fit = fitted is not None and fitted.shape == counts.shape and \
        bool(np.any(np.isfinite(fitted)))

    if figure is None:
        figure = plt.figure(figsize=(12, 8 if has_fit else 7), layout="constrained")
    ratios = [2.4, 0.8, 1] if has_fit else [2.4, 1]
    axes = figure.subplots(len(ratios), 1, sharex=True, gridspec_kw={"height_ratios": ratios})
    top, bottom = axes[0], axes[-1]

    # Counts: empty channels sit on the bottom edge of the log scale.
    top.step(x, counts, where="mid", color=_COUNTS, linewidth=0.7, label="counts")
    top.set_yscale("log", nonpositive="clip")
    top.set_ylabel("counts")

    peaks = result.peaks
    index = peaks.channel - result.first_channel
    reported = peaks.flag == ""
    # At the position; at the channel where the position is not a number.
    where = np.where(np.isfinite(peaks.position), peaks.position, peaks.channel)
    at = where
    if in_kev:
        at = np.where(np.isfinite(peaks.energy_kev), peaks.energy_kev,
                      np.interp(where, channels, x))
    height = np.where(counts[index] > 0, counts[index], np.nan)
    top.plot(at[reported], height[reported] * 1.25, "v", color=_PEAK, markersize=5,
             label="peaks")
    for reason in sorted(set(peaks.flag[~reported].tolist())):
        chosen = peaks.flag == reason
        top.plot(at[chosen], height[chosen] * 1.25, "v", color=_FLAGGED, fillstyle="none",
                 markersize=5, label=f"flagged: {reason}")
    if labels and np.any(reported):
        span = float(x[-1] - x[0]) if len(x) > 1 else 1.0
        keep = _labelled(at[reported], peaks.significance[reported], _LABEL_GAP * span)
        shown = np.asarray(peaks.energy_kev if in_kev else peaks.position)[reported]
        for x_peak, y_peak, value in zip(at[reported][keep], height[reported][keep],
                                         shown[keep]):
            if np.isfinite(y_peak):
                top.annotate(f"{value:.1f}", (x_peak, y_peak * 1.6), rotation=90, ha="center",
                             va="bottom", fontsize=7, color="#a04000")
    if has_fit:
        for k, (start, end) in enumerate(_runs(np.isfinite(fitted))):
            top.plot(x[start:end], fitted[start:end], color=_FIT, linewidth=1.0,
                     label="fit" if k == 0 else "_fit")
    positive = counts[counts > 0]
    if len(positive):
        # Room above the highest peak for its label.
        top.set_ylim(max(positive.min() * 0.5, 0.1), positive.max() * 30)
    top.legend(loc="upper right", fontsize=8)

    if has_fit:
        middle = axes[1]
        in_regions = np.isfinite(fitted) & (fitted > 0)
        residuals = np.full(len(counts), np.nan)
        residuals[in_regions] = (counts[in_regions] - fitted[in_regions]) / \
            np.sqrt(fitted[in_regions])
        middle.plot(x, residuals, ".", color=_FIT, markersize=2, label="residuals")
        middle.axhline(0.0, color="#999999", linewidth=0.5)
        for level in (-_RESIDUAL_BAND, _RESIDUAL_BAND):
            middle.axhline(level, color="#999999", linewidth=0.5, linestyle=":")
        middle.set_ylabel("(counts - fit) / sqrt(fit)")

    response = result.response_sd
    bottom.plot(x, response, color=_RESPONSE, linewidth=0.7, label="response_sd")
    bottom.axhline(-result.sigma, color=_SIGMA, linewidth=0.7, linestyle="--", label="-sigma")
    # Each peak at its own response_sd: the curve at its channel, or where the
    # resolving pass found it or the fit moved it, its own point, joined to
    # the curve by a stem.
    own = np.where(np.isfinite(peaks.response_sd), peaks.response_sd, response[index])
    apart = np.isfinite(response[index]) & (own != response[index])
    if np.any(apart):
        bottom.vlines(at[apart], response[index[apart]], own[apart], color=_FLAGGED,
                      linewidth=0.6, label="_stems")
    bottom.plot(at[reported], own[reported], "o", color=_PEAK, markersize=4,
                label="_peaks")
    if np.any(~reported):
        bottom.plot(at[~reported], own[~reported], "o", color=_FLAGGED,
                    fillstyle="none", markersize=4, label="_flagged")
    bottom.set_yscale("symlog", linthresh=result.sigma)
    bottom.set_yticks(_response_ticks(result.sigma, *bottom.get_ylim()))
    bottom.axhline(0.0, color="#999999", linewidth=0.5)
    bottom.set_ylabel("response_sd (sym. log)")
    bottom.set_xlabel("energy (keV)" if in_kev else "channel")
    bottom.legend(loc="lower right", fontsize=8)
    if len(x) > 1:
        bottom.set_xlim(x[0], x[-1])

    for ax in axes:
        ax.grid(True, color="#dddddd", linewidth=0.5)
    n = int(np.count_nonzero(reported))
    flagged = ", ".join(f"{count} {name}" for name, count in result.flagged.items() if count)
    summary = (f"{len(counts)} channels, {result.width.description}, sigma {result.sigma:g}, "
               f"{n} peak{'' if n == 1 else 's'}, flagged: {flagged or 'none'}")
    if title:
        # A name from a file may hold control characters: shown escaped.
        shown_title = "".join(c if c.isprintable() else repr(c)[1:-1] for c in title)
        top.set_title(f"{shown_title}\n{summary}", loc="left", fontsize=10)
    else:
        top.set_title(summary, loc="left", fontsize=9)
    return tuple(axes)
