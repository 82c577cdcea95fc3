# The compiled extension; the package's modules are its only callers.
from typing import Any, Callable, List, Optional, Sequence, Tuple

import numpy as np

version: str
peak_dtype: np.dtype

class ArgumentError(ValueError):
    argument: str

class ReadError(ValueError): ...

class CalibrationError(ValueError): ...

class Options:
    def __init__(self, *, sigma: float = 3.0, fwhm: Optional[float] = None,
                 fwhm_kev: Optional[float] = None, resolution: Optional[Sequence[float]] = None,
                 kernel_width: Optional[float] = None,
                 library_resolution: Optional[Sequence[float]] = None,
                 block_span: Optional[int] = None, include_flagged: bool = False,
                 fit: bool = True) -> None: ...

_Parts = Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray,
               Tuple[str, Tuple[float, float, float], int, str], float, dict,
               List[Tuple[int, int]], int, List[str], float, float, List[tuple],
               Optional[np.ndarray]]

def find_peaks(spectrum: Any, options: Options) -> _Parts: ...
def find_peaks_many(spectra: Any, options: Options, threads: Optional[int] = None,
                    make_result: Optional[Callable[..., Any]] = None,
                    background: Any = None) -> List[Any]: ...
# (live_time_ratio, columns (peaks x 6), background_only, warnings)
_Correction = Tuple[float, np.ndarray, List[Tuple[int, float, float, float, float]], List[str]]
def find_peaks_with_background(spectrum: Any, background: Any,
                               options: Options) -> Tuple[_Parts, _Correction, _Parts]: ...
def energies(calibration: Sequence[float], channels: Any) -> np.ndarray: ...
def calibration_usable(calibration: Optional[Sequence[float]]) -> bool: ...
def read(path: bytes, detector: str, energy: str) -> tuple: ...
# (energy_kev, energy_sd_kev, intensity, intensity_sd, emitter)
_Line = Tuple[float, float, float, float, str]
def nuclides() -> List[Tuple[str, List[_Line]]]: ...
# (coefficients, covariance, chi2_reduced, dof, matched, unmatched, warnings)
_Fit = Tuple[Tuple[float, ...], np.ndarray, float, int, List[tuple], List[_Line], List[str]]
def calibrate(spectrum: Any, options: Options, lines: Optional[Sequence[float]],
              source: Optional[str], terms: int, expected: Optional[np.ndarray]) -> _Fit: ...
def energy_sd(coefficients: Sequence[float], covariance: Sequence[float],
              channels: Any) -> np.ndarray: ...
# One tuple of DetectionLimit's fields per energy.
def detection_limits(spectrum: Any, options: Options, energies_kev: Optional[Any],
                     source: Optional[str], expected: Optional[np.ndarray]) -> List[tuple]: ...
def html_page(spectrum: Any, options: Options, name: str, list_flagged: bool,
              calibration_option: str, expected: Optional[np.ndarray],
              background: Optional[Tuple[Any, str, str]]) -> bytes: ...
def html_path_problem(path: str) -> str: ...
def library_path() -> str: ...
