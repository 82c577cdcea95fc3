"""The two searches over NumPy arrays, their argument checks and the result object."""

import math
import operator
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from functools import partial
from typing import Optional

import numpy as np

from . import _library

INT_MAX = 2**31 - 1
INT_MIN = -(2**31)
BLOCK_CHANNELS = 128
# The furthest a block reaches back before its start: the largest half-width.
MAX_REACH = 499
# Block widths are checked this many blocks at a time, so that a block_span
# near INT_MAX does not need gigabytes.
_BLOCK_CHUNK = 1 << 20
# Fill for morvelt_dll's peaks: the element after the positions that the
# locator's re-run accounts for must still hold it after the call.
_UNWRITTEN = -2.0


@dataclass(frozen=True, eq=False, repr=False)
class PeakResult:
    """The peaks of one spectrum, in ascending channel order.

    positions     float64: sub-channel position of each peak (may be NaN for a
                  flat three-channel minimum, as the library reports it).
    channels      intp: the channel of each peak (the local minimum).
    heights       float64: the spectrum's value at each peak channel.
    significance  float64: response / its standard deviation at each peak
                  channel (negative for peaks); NaN when sigma is 0.
    filtered      float64, one per channel: the filter response.
    threshold     float64, one per channel: -sigma standard deviations.
    heights_int   intc, calibrated search only (None otherwise): the
                  library's integer heights, truncated toward zero, or
                  -2147483648 where that does not fit an int.
    """

    positions: np.ndarray
    channels: np.ndarray
    heights: np.ndarray
    significance: np.ndarray
    filtered: np.ndarray
    threshold: np.ndarray
    heights_int: Optional[np.ndarray] = None

    def __len__(self):
        return len(self.positions)

    def __repr__(self):
        return f"PeakResult({len(self)} peaks in {len(self.filtered)} channels)"


def _counts(counts):
    array = np.asarray(counts, dtype=np.float64)
    if array.ndim != 1:
        raise ValueError(f"counts must be 1-D, got an array of shape {array.shape}")
    if len(array) > INT_MAX:
        raise ValueError(f"counts has {len(array)} channels, more than a C int can count")
    return np.ascontiguousarray(array)


def _real(name, value):
    if isinstance(value, (str, bytes)):
        raise ValueError(f"{name} must be a number, got {value!r}")
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number, got {value!r}") from None
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, got {number!r}")
    return number


def _width_ok(width):
    # The kernel's limits: positive, finite, 3 * width < 500.
    return np.isfinite(width) & (width > 0.0) & (3.0 * width < 500.0)


def _fwhm(fwhm):
    if isinstance(fwhm, (str, bytes)):
        raise ValueError(f"fwhm must be a number, got {fwhm!r}")
    try:
        width = float(fwhm)
    except (TypeError, ValueError):
        raise ValueError(f"fwhm must be a number, got {fwhm!r}") from None
    if not _width_ok(width):
        raise ValueError(f"fwhm must be positive, finite and below 500/3 channels, got {width!r}")
    return width


def _resolution(resolution):
    try:
        coefficients = np.array(resolution, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"resolution must be 3 numbers k0, k1, k2, got {resolution!r}") from None
    if coefficients.shape != (3,):
        raise ValueError(f"resolution must be 3 numbers k0, k1, k2, got shape "
                         f"{coefficients.shape}")
    if not np.all(np.isfinite(coefficients)):
        raise ValueError(f"resolution must be finite, got {coefficients.tolist()}")
    return coefficients


def _block_span(block_span, count):
    if block_span is None:
        return count
    if isinstance(block_span, (bool, np.bool_)):
        raise ValueError(f"block_span must be an integer, got {block_span!r}")
    try:
        span = operator.index(block_span)
    except TypeError:
        raise ValueError(f"block_span must be an integer, got {block_span!r}") from None
    if not INT_MIN <= span <= INT_MAX:
        raise ValueError(f"block_span must fit in a C int, got {span}")
    return span


def _check_block_widths(coefficients, block_span, count):
    """The kernel width of every block that can reach the spectrum, computed as the
    library does, within the kernel's limits.

    A block reaches back at most 499 channels before its start, so a block that
    starts 499 or more channels past the end changes nothing and is not checked:
    a block_span beyond the spectrum, which filters its last channels, stays usable
    with a model that is meaningless far past the end.
    """
    k0, k1, k2 = coefficients
    blocks = block_span // BLOCK_CHANNELS if block_span >= BLOCK_CHANNELS else 1
    blocks = min(blocks, -(-(count + MAX_REACH) // BLOCK_CHANNELS))
    for first in range(0, blocks, _BLOCK_CHUNK):
        b = np.arange(first, min(blocks, first + _BLOCK_CHUNK), dtype=np.int64)
        # Block 0 at channel 0, every later one at the last channel of the block before.
        x = np.where(b == 0, 0, BLOCK_CHANNELS * b - 1).astype(np.float64)
        with np.errstate(all="ignore"):
            fwhm = (np.sqrt(x) * k1 + k0) + k2 * x
            width = fwhm / 2.355 * 1.5
            bad = np.flatnonzero(~_width_ok(width))
        if len(bad):
            i = bad[0]
            raise ValueError(
                f"resolution gives block {b[i]} (evaluated at channel {x[i]:.0f}) the FWHM "
                f"{fwhm[i]!r}, kernel width {width[i]!r}; the kernel width FWHM / 2.355 * 1.5 "
                f"must be positive, finite and below 500/3 in every block")


def _peak_channels(filtered, threshold):
    """The channels the library reports: its locator's tests, re-run on its output."""
    if len(filtered) < 3:
        return np.zeros(0, dtype=np.intp)
    centre = filtered[1:-1]
    # Ordered comparisons: NaN fails each, as in the library.
    with np.errstate(invalid="ignore"):
        left = filtered[:-2] >= centre
        right = filtered[2:] >= centre
        below = threshold[1:-1] > centre
    qualifies = left & right & below
    return np.flatnonzero(qualifies) + 1


def _result(spectrum, filtered, threshold, positions, channels, sigma, heights_int=None):
    response = filtered[channels]
    if sigma == 0.0 or not math.isfinite(sigma):
        significance = np.full(len(channels), np.nan)
    else:
        with np.errstate(divide="ignore", invalid="ignore"):
            sd = threshold[channels] / -sigma
            significance = response / sd
    return PeakResult(positions=positions, channels=channels, heights=spectrum[channels],
                      significance=significance, filtered=filtered, threshold=threshold,
                      heights_int=heights_int)


def find_peaks(counts, fwhm, sigma=3.0):
    """Find the peaks of a spectrum whose peaks all have one width.

    counts  1-D array-like, counts per channel (converted to contiguous
            float64; no copy when it already is).
    fwhm    full width at half maximum in channels: positive, finite, < 500/3.
    sigma   standard deviations below zero the filter response must reach.

    Returns a PeakResult. Raises ValueError naming the argument that is out of
    its limits.
    """
    spectrum = _counts(counts)
    width = _fwhm(fwhm)
    sigma = _real("sigma", sigma)
    library = _library.current()
    count = len(spectrum)
    filtered = np.zeros(count)
    threshold = np.zeros(count)
    peaks = np.full(count, _UNWRITTEN)
    library.dll(spectrum.ctypes.data, filtered.ctypes.data, threshold.ctypes.data,
                peaks.ctypes.data, sigma, count, width)
    channels = _peak_channels(filtered, threshold)
    n = len(channels)
    if n < count and peaks[n] != _UNWRITTEN:
        raise RuntimeError(f"{library.path} wrote more positions than it reports peaks")
    return _result(spectrum, filtered, threshold, peaks[:n].copy(), channels, sigma)


def find_peaks_calibrated(counts, resolution, sigma=3.0, block_span=None):
    """Find the peaks of a spectrum whose peak width follows a resolution model.

    counts      1-D array-like, counts per channel (as for find_peaks).
    resolution  k0, k1, k2: FWHM(x) = (sqrt(x) * k1 + k0) + k2 * x at channel x.
    sigma       standard deviations below zero the filter response must reach.
    block_span  sets the number of 128-channel blocks (block_span // 128, at
                least 1); defaults to the number of channels.

    Each block's kernel width, FWHM / 2.355 * 1.5 at channel 0 for block 0 and
    at 128 * b - 1 for block b, must be positive, finite and below 500/3, for
    every block block_span gives that starts less than 499 channels past the
    end of the spectrum (later blocks reach nothing). Channels the blocks do not reach (from
    128 * blocks - 1 on) keep a response and threshold of 0 and yield no peak.
    Returns a PeakResult with heights_int set. Raises ValueError naming the
    argument that is out of its limits.
    """
    spectrum = _counts(counts)
    coefficients = _resolution(resolution)
    sigma = _real("sigma", sigma)
    count = len(spectrum)
    span = _block_span(block_span, count)
    _check_block_widths(coefficients, span, count)
    library = _library.current()
    # Zero-filled: the channels no block reaches are read as they are left.
    filtered = np.zeros(count)
    threshold = np.zeros(count)
    positions = np.zeros(count)
    heights = np.zeros(count, dtype=np.intc)
    n = library.fwhm(spectrum.ctypes.data, filtered.ctypes.data, threshold.ctypes.data,
                     positions.ctypes.data, heights.ctypes.data, sigma, count, 0.0,
                     coefficients.ctypes.data, span)
    channels = _peak_channels(filtered, threshold)
    if len(channels) != n:
        raise RuntimeError(f"{library.path} reports {n} peaks, its output shows {len(channels)}")
    return _result(spectrum, filtered, threshold, positions[:n].copy(), channels, sigma,
                   heights[:n].copy())


def find_peaks_many(spectra, fwhm=None, resolution=None, sigma=3.0, block_span=None,
                    max_workers=None):
    """Search many spectra on a thread pool; one PeakResult per spectrum, in order.

    Give either fwhm (find_peaks) or resolution and optionally block_span
    (find_peaks_calibrated). spectra is any iterable of 1-D spectra, a 2-D
    array's rows included. The library is reentrant and ctypes releases the
    GIL during each call, so the searches run in parallel.
    """
    if (fwhm is None) == (resolution is None):
        raise ValueError("give exactly one of fwhm and resolution")
    if fwhm is not None:
        if block_span is not None:
            raise ValueError("block_span goes with resolution, not with fwhm")
        search = partial(find_peaks, fwhm=_fwhm(fwhm), sigma=_real("sigma", sigma))
    else:
        coefficients = _resolution(resolution)
        # Checked once more per spectrum; here what every spectrum shares.
        _check_block_widths(coefficients, _block_span(block_span, 0), 0)
        search = partial(find_peaks_calibrated, resolution=coefficients,
                         sigma=_real("sigma", sigma), block_span=block_span)
    spectra = list(spectra)
    if not spectra:
        return []
    # Loaded once here, so that a missing library is reported once.
    _library.current()
    with ThreadPoolExecutor(max_workers=max_workers) as pool:
        return list(pool.map(search, spectra))
