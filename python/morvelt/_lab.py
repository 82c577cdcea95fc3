"""After the peak table: an energy calibration from lines known to be in the
spectrum, the built-in calibration sources, and detection limits where a line
is not found. Each is the layer's (include/morvelt/lab.hpp); a Result is
searched again with its own options, which gives its peaks index for index."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Dict, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _morvelt
from ._errors import argument_error
from ._result import Result
from ._spectrum import Spectrum
from ._tables import RecordTable

CalibrationError = _morvelt.CalibrationError


class Line(NamedTuple):
    """One gamma or X-ray line with its standard uncertainties."""

    energy_kev: float  #: the line's energy (keV)
    energy_sd_kev: float  #: its standard uncertainty (keV)
    intensity: float  #: emission probability per decay of the parent, e.g. 0.8499
    intensity_sd: float  #: its standard uncertainty
    emitter: str  #: the decaying nuclide, e.g. "Tl-208" in the Th-232 chain


class LineTable(RecordTable):
    """Lines (:class:`Line`), ascending in energy."""

    __slots__ = ()
    _row = Line


class MatchedLine(NamedTuple):
    """A known line and the peak it was matched to."""

    line_energy_kev: float  #: the line's energy (keV)
    line_energy_sd_kev: float  #: its standard uncertainty (keV)
    intensity: float  #: the line's emission probability per decay
    intensity_sd: float  #: its standard uncertainty
    emitter: str  #: the decaying nuclide
    peak: int  #: index into the searched Result.peaks
    position: float  #: the peak's position, the file's channel numbering
    position_sd: float  #: its s.d. (channels); NaN when not measured
    energy_kev: float  #: the calibration at the peak's position (keV)
    residual_kev: float  #: energy_kev - line_energy_kev


class MatchedTable(RecordTable):
    """The matched lines (:class:`MatchedLine`), ascending in energy."""

    __slots__ = ()
    _row = MatchedLine


class DetectionLimit(NamedTuple):
    """At one energy asked for: the peak found there, or Currie's limits."""

    energy_kev: float  #: as asked for (keV)
    channel: float  #: where the calibration puts it, the file's numbering
    fwhm: float  #: the width model's FWHM there (channels)
    found: bool  #: a reported peak lies within the match reach
    peak: int  #: its index into Result.peaks when found, else -1
    area: float  #: found: its net area (counts); NaN otherwise
    area_sd: float  #: its s.d.
    first: int  #: the window the peak would occupy, first channel (file's numbering)
    last: int  #: and last, included
    continuum: float  #: continuum counts under the window, from the side windows
    continuum_variance: float  #: their variance
    critical_limit: float  #: Currie's L_C as a full-peak area (counts)
    detection_limit: float  #: Currie's L_D as a full-peak area (counts)
    critical_limit_cps: float  #: L_C per second of live time; NaN without one
    detection_limit_cps: float  #: L_D per second of live time; NaN without one
    area_cps: float  #: found: the area per second of live time
    area_cps_sd: float  #: its s.d.


class LimitTable(RecordTable):
    """One :class:`DetectionLimit` per energy asked for, in the order asked."""

    __slots__ = ()
    _row = DetectionLimit


@dataclass(frozen=True, eq=False, repr=False)
class Calibration:
    """An energy calibration fitted to matched lines (the layer's LineCalibration).

    coefficients  E(x) = c[0] + c[1] x (+ c[2] x^2) keV, x the file's channel
    covariance    the coefficients' covariance, terms x terms (keV^2, ...);
                  scaled by chi2_reduced where that is above one
    chi2_reduced  the weighted residuals' chi-square per degree of freedom
    dof           matched lines - terms
    matched       the matched lines (:class:`MatchedTable`)
    unmatched     lines in the calibrated range no peak was found for (:class:`LineTable`)
    warnings      what the caller should know, one line each

    ``spectrum.calibrated_by(calibration)`` gives a spectrum that later
    searches use it for.
    """

    coefficients: Tuple[float, ...]
    covariance: np.ndarray
    chi2_reduced: float
    dof: int
    matched: MatchedTable
    unmatched: LineTable
    warnings: Tuple[str, ...]

    @property
    def terms(self) -> int:
        """2 for a straight line, 3 for a quadratic, 4 for a cubic."""
        return len(self.coefficients)

    @property
    def max_abs_residual_kev(self) -> float:
        """The largest absolute residual_kev over the matched lines."""
        residuals = np.abs(self.matched.residual_kev)
        return float(residuals.max()) if len(residuals) else 0.0

    def energy(self, channels: ArrayLike) -> np.ndarray:
        """keV at the given channel numbers (the file's numbering)."""
        return _morvelt.energies(self.coefficients, channels)

    def energy_sd(self, channels: ArrayLike) -> np.ndarray:
        """The calibration's energy s.d. (keV) at the given channel numbers."""
        return _morvelt.energy_sd(self.coefficients, self.covariance.ravel().tolist(), channels)

    def __repr__(self) -> str:
        terms = " + ".join(f"{c:.6g}{(' x^' + str(k)) if k > 1 else ('', ' x')[k]}"
                           for k, c in enumerate(self.coefficients))
        lines = [f"<Calibration: E = {terms} keV; {len(self.matched)} lines matched, "
                 f"chi2_reduced {self.chi2_reduced:.3g}, dof {self.dof}>"]
        lines.extend(f"warning: {w}" for w in self.warnings)
        return "\n".join(lines + [str(self.matched)])


def _searched(argument: str, value) -> tuple:
    """The spectrum and search options behind a Result, with the Result's
    response_sd that searching again must reproduce; or a spectrum with the
    default options and nothing to reproduce."""
    if isinstance(value, Result):
        source = value._source
        if source is None:
            raise argument_error(argument, "does not carry the spectrum it was searched on "
                                 "(a result of find_peaks_many over an iterator): pass the "
                                 "spectrum, or search it with find_peaks")
        spectrum, options = source
        return spectrum, _morvelt.Options(**options), value.response_sd
    if isinstance(value, (str, bytes)) or value is None:
        raise argument_error(argument, "must be a Result, a Spectrum or an array of counts "
                             f"(got {value!r:.60})")
    return value, _morvelt.Options(), None


def sources() -> Dict[str, LineTable]:
    """The built-in calibration sources: name -> its lines (:class:`LineTable`),
    in the table's order. The values and the evaluation they come from are
    named in the layer (src/analysis/lab/nuclides.cpp, docs/lab.md)."""
    return {name: LineTable._of(lines) for name, lines in _morvelt.nuclides()}


def calibrate(spectrum_or_result: Union[Result, Spectrum, ArrayLike],
              lines: Optional[Sequence[float]] = None, source: Optional[str] = None,
              terms: int = 0) -> Calibration:
    """Fit an energy calibration to known lines.

    spectrum_or_result  a Result (its peaks, as searched), or a Spectrum or an
                        array of counts (searched with the default options)
    lines               the lines' energies in keV, all of equal weight; or
    source              a built-in source's name ("Eu-152", "eu152": case and
                        hyphen ignored; see :func:`sources`)
    terms               0: choose (a quadratic only with enough matched lines, a
                        cubic only where the lines demand one: docs/lab.md),
                        2: a straight line, 3: a quadratic

    The spectrum's own calibration is never used, so a wrong or missing one
    does not matter. Raises CalibrationError (a ValueError) when the lines do
    not fit the peaks (a wrong source, too few peaks), ArgumentError for an
    unknown source, fewer than two lines, both or neither of lines and source.
    """
    spectrum, options, expected = _searched("spectrum_or_result", spectrum_or_result)
    coefficients, covariance, chi2, dof, matched, unmatched, warnings = \
        _morvelt.calibrate(spectrum, options, lines, source, terms, expected)
    covariance.flags.writeable = False
    return Calibration(tuple(coefficients), covariance, chi2, dof, MatchedTable._of(matched),
                       LineTable._of(unmatched), tuple(warnings))


def detection_limits(result: Union[Result, Spectrum], energies_kev: Optional[ArrayLike] = None,
                     *, source: Optional[str] = None) -> LimitTable:
    """The peak found at each energy, or Currie's critical and detection limits there.

    result        a Result (a Spectrum is searched with the default options);
                  its spectrum's energy calibration must be usable
    energies_kev  the energies asked for; or
    source        a built-in source's name: its lines

    One row per energy (:class:`DetectionLimit`); the critical limit is taken
    at the search's sigma. Raises ArgumentError (named energies_kev) for an
    energy outside the spectrum or without a calibration.
    """
    spectrum, options, expected = _searched("result", result)
    if energies_kev is not None and not isinstance(energies_kev, (str, bytes)) and \
            np.ndim(energies_kev) == 0:
        energies_kev = [energies_kev]
    return LimitTable._of(_morvelt.detection_limits(spectrum, options, energies_kev, source,
                                                    expected))
