"""What a search returns: the peak table and the per-channel arrays beside it."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import (Any, Iterator, Mapping, NamedTuple, Optional, Sequence, Tuple, Union,
                    overload)

import numpy as np

COLUMNS = ("channel", "position", "position_sd", "energy_kev", "fwhm", "fwhm_sd", "fwhm_kev",
           "area", "area_sd", "rate_cps", "rate_cps_sd", "significance", "response_sd",
           "chi2_reduced", "region", "flag")
# With a background: each peak's correction, after the columns above.
CORRECTION_COLUMNS = ("background_area", "background_area_sd", "net_area", "net_area_sd",
                      "net_rate_cps", "net_rate_cps_sd")


class Peak(NamedTuple):
    """One row of a peak table; its fields are the columns of :data:`COLUMNS`,
    the same names in every front end (the tool's CSV and JSON, C++'s Peak).

    channel        the file's channel number of the response minimum
    position       sub-channel position, same numbering (channels)
    position_sd    its standard deviation (channels); NaN when not measured
    energy_kev     energy at the position (keV); NaN when not calibrated
    fwhm           the peaks' full width at half maximum used at this peak (channels)
    fwhm_sd        its standard deviation (channels); NaN when not measured
    fwhm_kev       the FWHM in keV at the position; NaN when not calibrated
    area           net counts of the peak
    area_sd        standard deviation of the area (counts)
    rate_cps       area per second of live time (counts/s); NaN without a live time
    rate_cps_sd    its standard deviation (counts/s)
    significance   how many standard deviations the peak stands above the
                   continuum (positive); a reported peak has more than sigma
    response_sd    the search's corrected response over its standard deviation,
                   negative at a peak as the library's response is (for the
                   layer's peaks, -significance)
    chi2_reduced   reduced chi-square of the peak's fit region; NaN when not fitted
    region         the index of the peak's fit region; -1 when not fitted
    flag           "" for a reported peak, else why the candidate is not one:
                   "edge", "step" or "unsearched"

    Values that are not known are NaN, so two rows with a NaN never compare
    equal; compare their fields or their repr instead.
    """

    channel: int  #: the file's channel number of the response minimum
    position: float  #: sub-channel position, same numbering
    position_sd: float  #: its standard deviation; NaN when not measured
    energy_kev: float  #: keV at the position; NaN when the spectrum is not calibrated
    fwhm: float  #: the peaks' FWHM used at this peak, in channels
    fwhm_sd: float  #: its standard deviation; NaN when not measured
    fwhm_kev: float  #: the FWHM in keV; NaN when the spectrum is not calibrated
    area: float  #: net counts of the peak
    area_sd: float  #: standard deviation of the area
    rate_cps: float  #: area per second of live time; NaN without a live time
    rate_cps_sd: float  #: its standard deviation
    significance: float  #: standard deviations above the continuum (positive)
    response_sd: float  #: the search's corrected response over its s.d. (negative at a peak)
    chi2_reduced: float  #: reduced chi-square of the peak's fit region; NaN when not fitted
    region: int  #: the peak's fit region; -1 when not fitted
    flag: str  #: "" for a reported peak, else why it is not one ("edge", "step", ...)


class CorrectedPeak(NamedTuple):
    """One row of a peak table searched with a background: the fields of
    :class:`Peak`, then its correction (:data:`CORRECTION_COLUMNS`).

    background_area     the same line's area in the background, scaled by the
                        ratio of live times (counts): the background's peak
                        matched to it, else the background's counts measured
                        in the window the peak occupies
    background_area_sd  its standard deviation
    net_area            area - background_area
    net_area_sd         the two standard deviations in quadrature
    net_rate_cps        net_area per second of the sample's live time
    net_rate_cps_sd     its standard deviation
    """

    channel: int
    position: float
    position_sd: float
    energy_kev: float
    fwhm: float
    fwhm_sd: float
    fwhm_kev: float
    area: float
    area_sd: float
    rate_cps: float
    rate_cps_sd: float
    significance: float
    response_sd: float
    chi2_reduced: float
    region: int
    flag: str
    background_area: float  #: the line's area in the background, scaled by the live times
    background_area_sd: float  #: its standard deviation
    net_area: float  #: area - background_area
    net_area_sd: float  #: the two standard deviations in quadrature
    net_rate_cps: float  #: net_area per second of the sample's live time
    net_rate_cps_sd: float  #: its standard deviation


# Printed columns, in table order, the same for every table (so that printed
# tables line up): width and format of each number; the flag follows. The
# deviations and the fit's columns stay in the table, not in its print.
_NUMBERS = (("channel", 8, "d"), ("position", 10, ".3f"), ("energy_kev", 11, ".3f"),
            ("fwhm", 7, ".3f"), ("fwhm_kev", 9, ".3f"), ("area", 11, ".1f"),
            ("area_sd", 9, ".1f"), ("rate_cps", 10, ".4g"), ("significance", 13, ".2f"))
_NET_NUMBERS = (("net_area", 11, ".1f"), ("net_area_sd", 12, ".1f"))
_ALL_COLUMNS = COLUMNS + CORRECTION_COLUMNS
_FLAG = COLUMNS.index("flag")
_SHOWN = 30  # rows a repr shows before it shortens the table


def _header(numbers) -> str:
    return "".join(f"{name:>{width}}" for name, width, _ in numbers) + "  flag"


def _row(peak: Sequence[Any], numbers=_NUMBERS) -> str:
    text = "".join(f"{peak[_ALL_COLUMNS.index(name)]:>{width}{fmt}}"
                   for name, width, fmt in numbers)
    return f"{text}  {peak[_FLAG]}".rstrip()


class PeakTable(Sequence[Peak]):
    """The peaks of one search in ascending channel order.

    ``table[i]`` is a :class:`Peak`, ``table[1:3]`` or ``table[mask]`` a
    smaller table, ``table["energy_kev"]`` a column as a read-only array; the
    columns are also attributes. ``to_numpy()`` gives a structured array,
    ``to_pandas()`` a DataFrame. A search with a background has the
    :data:`CORRECTION_COLUMNS` too, and its rows are :class:`CorrectedPeak`.
    """

    __slots__ = ("_records",)

    def __init__(self, records: np.ndarray):
        records.flags.writeable = False
        self._records = records

    def __reduce__(self):
        # The records as bytes, in the pickle itself: Dask sends a NumPy array
        # as a message part of its own, and a partition's hundreds of small
        # tables then cost more to send than to search.
        return (_table_from_bytes, (self._records.dtype, self._records.tobytes()))

    def __len__(self) -> int:
        return len(self._records)

    @overload
    def __getitem__(self, index: int) -> Peak: ...

    @overload
    def __getitem__(self, index: str) -> np.ndarray: ...

    @overload
    def __getitem__(self, index: Union[slice, np.ndarray, Sequence[int]]) -> PeakTable: ...

    def __getitem__(self, index):
        if isinstance(index, str):
            return self._records[index]
        if isinstance(index, (int, np.integer)):
            return self._row_type()._make(self._records[index].item())
        return PeakTable(self._records[index])

    def __iter__(self) -> Iterator[Peak]:
        return map(self._row_type()._make, self._records.tolist())

    def _corrected(self) -> bool:
        return CORRECTION_COLUMNS[0] in (self._records.dtype.names or ())

    def _row_type(self):
        return CorrectedPeak if self._corrected() else Peak

    @property
    def columns(self) -> Tuple[str, ...]:
        """The table's columns: :data:`COLUMNS`, then :data:`CORRECTION_COLUMNS`
        for a search with a background."""
        return _ALL_COLUMNS if self._corrected() else COLUMNS

    def __str__(self) -> str:
        return self._text(len(self))

    def __repr__(self) -> str:
        return f"<PeakTable: {len(self)} peak{'' if len(self) == 1 else 's'}>\n" + \
            self._text(_SHOWN)

    def _text(self, shown: int) -> str:
        numbers = _NUMBERS + _NET_NUMBERS if self._corrected() else _NUMBERS
        rows = self._records.tolist()
        if len(rows) > shown:
            head = shown * 2 // 3
            tail = shown - head
            lines = [_row(r, numbers) for r in rows[:head]] + [f"{'...':>8}"] + \
                [_row(r, numbers) for r in rows[len(rows) - tail:]]
        else:
            lines = [_row(r, numbers) for r in rows]
        return "\n".join([_header(numbers)] + lines)

    def to_numpy(self) -> np.ndarray:
        """A structured array (a copy) with the table's :attr:`columns`."""
        return self._records.copy()

    def to_pandas(self):
        """The table as a pandas DataFrame, one row per peak."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("PeakTable.to_pandas needs pandas (Debian: python3-pandas)") \
                from error
        return pandas.DataFrame({name: self._records[name] for name in self.columns})

    def __getattr__(self, name: str) -> np.ndarray:
        # Every column is an attribute too: table.area, table.energy_kev, ...
        if name in COLUMNS or (name in CORRECTION_COLUMNS and self._corrected()):
            return self._records[name]
        raise AttributeError(f"PeakTable has no column or attribute {name!r}")


def _table_from_bytes(dtype: np.dtype, data: bytes) -> PeakTable:
    return PeakTable(np.frombuffer(data, dtype=dtype))


@dataclass(frozen=True)
class Width:
    """How the peaks' width was chosen.

    source       "fwhm", "fwhm_kev", "resolution", "file calibration",
                 "estimated", "default", "kernel_width", "library_resolution"
                 or "fitted"
    fwhm         (k0, k1, k2): the FWHM at channel x is (sqrt(x) k1 + k0) + k2 x
                 channels (k1 = k2 = 0 for one width)
    peaks_used   for "estimated" and "fitted": how many peaks the width rests on
    description  one line for output, e.g. "fwhm 4.21 channels (estimated from 7 peaks)"

    The width law, where the search has one (the estimate's, or the fits'):

    fwhm_squared                 (a, b) or (a, b, c): FWHM^2 = a + b x (+ c x^2)
                                 channels^2 at the file's channel x; () without a law
    fwhm_squared_covariance      the terms' covariance, a tuple of rows; None
                                 when not measured (the estimate's law unfitted)
    fwhm_squared_kev             the same law in keV, FWHM^2 = a + b E (+ c E^2)
                                 keV^2 at E keV, on a calibrated spectrum; () else
    fwhm_squared_kev_covariance  its covariance, or None
    fwhm_scale                   without a law: the factor the fits scaled the
                                 search's width by (1.0 when they did not)

    fwhm_squared_sd and fwhm_squared_kev_sd give the terms' standard deviations.
    """

    source: str
    fwhm: Tuple[float, float, float]
    peaks_used: int
    description: str
    fwhm_squared: Tuple[float, ...] = ()
    fwhm_squared_covariance: Optional[Tuple[Tuple[float, ...], ...]] = None
    fwhm_squared_kev: Tuple[float, ...] = ()
    fwhm_squared_kev_covariance: Optional[Tuple[Tuple[float, ...], ...]] = None
    fwhm_scale: float = 1.0

    @property
    def fwhm_squared_sd(self) -> Optional[Tuple[float, ...]]:
        """The standard deviations of :attr:`fwhm_squared`'s terms; None when
        not measured."""
        return _diagonal_sd(self.fwhm_squared_covariance)

    @property
    def fwhm_squared_kev_sd(self) -> Optional[Tuple[float, ...]]:
        """The standard deviations of :attr:`fwhm_squared_kev`'s terms; None
        when not measured."""
        return _diagonal_sd(self.fwhm_squared_kev_covariance)

    def __str__(self) -> str:
        return self.description


def _diagonal_sd(covariance) -> Optional[Tuple[float, ...]]:
    if covariance is None:
        return None
    return tuple(float(np.sqrt(row[k])) for k, row in enumerate(covariance))


class Region(NamedTuple):
    """Channels fitted together: the peaks whose counts overlap, on a continuum
    p(x) = c[0] + c[1] (x - centre) + c[2] (x - centre)^2 counts per channel at
    the file's channel x, or exp(p(x)) where continuum_exponential."""

    first: int  #: first channel, the file's numbering
    last: int  #: last channel, included
    centre: float  #: where the continuum's polynomial is centred
    continuum: Tuple[float, ...]  #: its coefficients: two (a line) or three (a parabola)
    chi2_reduced: float  #: Pearson's chi-square per degree of freedom
    dof: int  #: degrees of freedom
    peaks: Tuple[int, ...]  #: indices into Result.peaks of the region's peaks
    added: int  #: peaks the multiplet test added to the search's
    removed: int  #: and removed
    continuum_exponential: bool = False  #: the continuum is exp(p(x)), not p(x)


class BackgroundLine(NamedTuple):
    """A line of the background that no peak of the sample matches."""

    background_peak: int  #: its index into the background's peak table
    position: float  #: in the background's channel numbering
    energy_kev: float  #: NaN when the background is not calibrated
    area: float  #: its area scaled by the ratio of live times
    area_sd: float  #: its standard deviation, scaled the same


@dataclass(frozen=True, eq=False, repr=False)
class Background:
    """A search's peak background correction.

    file             the background's file name where it was given as one, else None
    live_time_ratio  the sample's live time over the background's
    background_only  the background's lines that no sample peak matches
                     (:class:`BackgroundLine`)
    warnings         what the caller should know about the correction
    result           the background's own search, by the same options
    """

    file: Optional[str]
    live_time_ratio: float
    background_only: Tuple[BackgroundLine, ...]
    warnings: Tuple[str, ...]
    result: "Result"

    def __repr__(self) -> str:
        n = len(self.background_only)
        return (f"<Background: {self.file or 'a spectrum'}, live-time ratio "
                f"{self.live_time_ratio:.6g}, {n} line{'' if n == 1 else 's'} only in the "
                f"background>")


def _with_correction(records: np.ndarray, columns: np.ndarray) -> np.ndarray:
    """The peak records with the correction's columns after their own."""
    fields = [(name, records.dtype.fields[name][0]) for name in COLUMNS] + \
        [(name, np.float64) for name in CORRECTION_COLUMNS]
    out = np.zeros(len(records), dtype=np.dtype(fields, align=True))
    for name in COLUMNS:
        out[name] = records[name]
    for k, name in enumerate(CORRECTION_COLUMNS):
        out[name] = columns[:, k]
    return out


@dataclass(frozen=True, eq=False, repr=False)
class Result:
    """One spectrum's search.

    peaks          the peak table (flagged candidates among them only when the
                   search had include_flagged=True)
    filtered       the library's filter response per channel
    threshold      the library's threshold per channel
    response_sd    the layer's corrected response over its standard deviation
                   per channel: a peak needs it below -sigma
    width          how the width was chosen (:class:`Width`)
    sigma          the significance asked for
    flagged        candidates flagged per reason: {"edge": n, "step": n, "unsearched": n}
    unsearched     (first, last) channel ranges that no block searched
    first_channel  the file's number of the arrays' first channel
    warnings       what the caller should know about this search, one line
                   each (a file's FWHM calibration set aside, a kernel whose
                   taps do not sum to zero in an exact call)
    live_time_s    the spectrum's live time in seconds (NaN when unknown)
    real_time_s    its real time in seconds (NaN when unknown)
    regions        the fit's regions (:class:`Region`); empty without a fit
    fitted         the fitted model's counts per channel, NaN outside the
                   regions; None without a fit (fit=False, the exact calls)
    background     the peak background correction (:class:`Background`) when
                   searched with a background, else None; the peak table then
                   has the :data:`CORRECTION_COLUMNS` too

    A result keeps the spectrum and the options it was searched with:
    morvelt.calibrate, morvelt.detection_limits and :meth:`to_html` search it
    again (the same peaks, index for index).
    """

    peaks: PeakTable
    filtered: np.ndarray
    threshold: np.ndarray
    response_sd: np.ndarray
    width: Width
    sigma: float
    flagged: Mapping[str, int]
    unsearched: Tuple[Tuple[int, int], ...]
    first_channel: int
    warnings: Tuple[str, ...]
    live_time_s: float
    real_time_s: float
    regions: Tuple[Region, ...] = ()
    fitted: Optional[np.ndarray] = None
    background: Optional[Background] = None
    # (spectrum, search keywords): what morvelt.calibrate, detection_limits
    # and the page search again; None when the spectrum is not known.
    _source: Optional[tuple] = field(default=None, repr=False, compare=False)

    def to_html(self, path, *, name: Optional[str] = None) -> None:
        """Write the interactive page that the tool's ``--html`` writes for this
        search: one self-contained HTML file (docs/plots.md). path must end in
        .html or .htm; name is the file name the page shows (default: the
        spectrum's, as morvelt.read was given it)."""
        from ._page import page_bytes, write_page
        write_page(path, page_bytes(self, None, name))

    @classmethod
    def _from_parts(cls, parts: tuple, correction: Optional[tuple] = None,
                    background_result: Optional[Result] = None,
                    background_file: Optional[str] = None,
                    searched: Optional[tuple] = None) -> Result:
        records, filtered, threshold, response_sd, width, sigma, flagged, unsearched, \
            first_channel, warnings, live_time_s, real_time_s, regions, fitted = parts
        source, model, peaks_used, description, *law = width
        background = None
        if correction is not None:
            ratio, columns, only, correction_warnings = correction
            records = _with_correction(records, columns)
            background = Background(background_file, ratio,
                                    tuple(BackgroundLine(*line) for line in only),
                                    tuple(correction_warnings), background_result)
        return cls(PeakTable(records), filtered, threshold, response_sd,
                   Width(source, model, peaks_used, description, *law), sigma, flagged,
                   tuple(unsearched), first_channel, tuple(warnings), live_time_s, real_time_s,
                   tuple(Region(*r) for r in regions), fitted, background, searched)

    def __repr__(self) -> str:
        n = len(self.peaks)
        flagged = ", ".join(f"{count} {name}" for name, count in self.flagged.items() if count)
        times = ", ".join(f"{name} {value:g} s" for name, value in
                          (("live", self.live_time_s), ("real", self.real_time_s))
                          if np.isfinite(value))
        lines = [f"<Result: {n} peak{'' if n == 1 else 's'} in {len(self.filtered)} channels, "
                 f"{self.width.description}, sigma {self.sigma:g}"
                 f"{'; ' + times if times else ''}"
                 f"{'; flagged: ' + flagged if flagged else ''}>"]
        for first, last in self.unsearched:
            lines.append(f"channels {first} to {last} were not searched")
        lines.extend(f"warning: {warning}" for warning in self.warnings)
        if self.background is not None:
            lines.append(repr(self.background)[1:-1])
            lines.extend(f"background warning: {w}" for w in self.background.warnings)
        return "\n".join(lines + [repr(self.peaks).split("\n", 1)[1]])
