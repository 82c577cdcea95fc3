"""A spectrum with what its file says about it, and reading one from a file."""

from __future__ import annotations

import errno
import os
from dataclasses import dataclass, field, replace
from typing import NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _morvelt
from ._errors import argument_error


class FwhmCalibration(NamedTuple):
    """The peaks' FWHM as a polynomial c[0] + c[1] x + c[2] x^2 + ...: x a channel and
    the FWHM in channels, or (in_kev) x an energy and the FWHM in keV."""

    coefficients: Tuple[float, ...]
    in_kev: bool = False


@dataclass(eq=False, repr=False)
class Spectrum:
    """Counts per channel and what is known about them.

    counts              the counts, one per channel
    calibration         energy in keV as c[0] + c[1] x + c[2] x^2 + ... of the
                        channel number x, or None
    fwhm_calibration    the peaks' width (:class:`FwhmCalibration`), or None
    first_channel       the file's number of counts[0]
    live_time, real_time  seconds, where the file gives them
    detector            the detector's name, where the file gives one
    format              the reader's name for a file read ("text", "spe", "chn",
                        "n42", "mca", "iec", "pcf", "spc", "cnf"); "" otherwise
    calibration_source  which of the file's calibrations was taken
    calibration_option  the energy= choice morvelt.read was given ("auto",
                        "ener_fit", "mca_cal", "none"); "auto" otherwise
    start_time          when the measurement started, where the file says:
                        ISO 8601, "2012-09-17T13:41:07", with the file's
                        fraction of a second and zone where it gives them
                        (datetime.fromisoformat reads it); "" when unknown
    warnings            what the reader noticed but could read past
    name                the file's name as morvelt.read was given it; "" otherwise

    Searching a spectrum uses its calibration for energies and fwhm_kev, and
    its FWHM calibration for the automatic width.
    """

    counts: np.ndarray
    calibration: Optional[Tuple[float, ...]] = None
    fwhm_calibration: Optional[FwhmCalibration] = None
    first_channel: int = 0
    live_time: Optional[float] = None
    real_time: Optional[float] = None
    detector: str = ""
    format: str = ""
    calibration_source: str = ""
    warnings: Tuple[str, ...] = field(default=())
    name: str = ""
    calibration_option: str = "auto"
    start_time: str = ""

    def __post_init__(self):
        # Kept as given where it is an array: the search converts, without a
        # copy for contiguous float64.
        self.counts = np.asarray(self.counts)
        if self.calibration is not None:
            self.calibration = tuple(self.calibration)
        if self.fwhm_calibration is not None and \
                not isinstance(self.fwhm_calibration, FwhmCalibration):
            self.fwhm_calibration = FwhmCalibration(*self.fwhm_calibration)

    @property
    def calibrated(self) -> bool:
        """Whether the energy calibration is usable (finite, not all zero past c[0])."""
        return self.calibration is not None and _morvelt.calibration_usable(self.calibration)

    def channels(self) -> np.ndarray:
        """The file's channel number of every element of counts."""
        return np.arange(self.first_channel, self.first_channel + len(self.counts),
                         dtype=np.float64)

    def energies(self, channels: Optional[ArrayLike] = None) -> np.ndarray:
        """keV at the given channel numbers (default: every channel's centre)."""
        if not self.calibrated:
            raise ValueError("the spectrum has no usable energy calibration")
        at = self.channels() if channels is None else channels
        return _morvelt.energies(self.calibration, at)

    def calibrated_by(self, calibration) -> Spectrum:
        """A copy (counts copied too) whose energy calibration is `calibration`'s
        (a :class:`Calibration` from morvelt.calibrate), for later searches."""
        from ._lab import Calibration
        if not isinstance(calibration, Calibration):
            raise argument_error("calibration", "must be a morvelt.Calibration "
                                 f"(got {calibration!r:.60})")
        return replace(self, counts=np.array(self.counts, copy=True),
                       calibration=calibration.coefficients, calibration_source="lines")

    def __repr__(self) -> str:
        parts = [f"{len(self.counts)} channels"]
        if self.format:
            parts.append(self.format)
        if self.detector:
            parts.append(f"detector {self.detector!r}")
        if self.calibrated:
            parts.append("calibrated")
        if self.live_time is not None:
            parts.append(f"live {self.live_time:g} s")
        return f"<Spectrum: {', '.join(parts)}>"


def read(path: Union[str, bytes, os.PathLike], *, detector: Optional[str] = None,
         energy: str = "auto") -> Spectrum:
    """Read a spectrum file with the readers the morvelt tool uses.

    The format (plain text, SPE, CHN, N42, Amptek MCA, IEC 61455, Sandia PCF,
    ORTEC SPC, Canberra CNF) is told from the content, then the extension. detector picks the spectrum of an N42 file that holds several
    (default: the first). energy picks the energy calibration: "auto" (SPE:
    $ENER_FIT when usable, else $MCA_CAL), "ener_fit", "mca_cal" or "none".
    path is a str, bytes or os.PathLike, as os.fsencode takes it: a name that
    is not UTF-8, as os.listdir returns it, opens as listed ("-": standard
    input). Raises FileNotFoundError for a missing file and ReadError (a
    ValueError) naming the file (as os.fsdecode gives it) and the place in it
    for content that cannot be read; ArgumentError for a bad detector or energy.
    """
    try:
        name = os.fsencode(path)
    except TypeError:
        raise argument_error("path", f"must be a str, bytes or os.PathLike (got {path!r:.60})") \
            from None
    if name not in (b"-", b"/dev/stdin") and not os.path.exists(name):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), os.fsdecode(name))
    try:
        counts, calibration, fwhm, fwhm_in_kev, first_channel, live_time, real_time, \
            detector_name, file_format, calibration_source, warnings, start_time = \
            _morvelt.read(name, "" if detector is None else detector, energy)
    except _morvelt.ReadError as error:
        raise _morvelt.ReadError(f"{os.fsdecode(name)}: {error}") from None
    return Spectrum(counts, calibration=calibration,
                    fwhm_calibration=None if fwhm is None else FwhmCalibration(fwhm, fwhm_in_kev),
                    first_channel=first_channel, live_time=live_time, real_time=real_time,
                    detector=detector_name, format=file_format,
                    calibration_source=calibration_source, warnings=tuple(warnings),
                    name=os.fsdecode(name), calibration_option=energy, start_time=start_time)
