"""Peak search in spectra of counts per channel.

Every rule (arguments, widths, significance, areas, flags) is the morvelt
analysis layer's, in C++; this package converts between it and NumPy::

    import morvelt
    spectrum = morvelt.read("sample.spe")
    result = morvelt.find_peaks(spectrum)
    print(result.width)
    print(result.peaks)
"""

from ._lab import (Calibration, CalibrationError, DetectionLimit, LimitTable, Line, LineTable,
                   MatchedLine, MatchedTable, calibrate, detection_limits, sources)
from ._morvelt import ArgumentError, ReadError
from ._page import Page
from ._plot import plot
from ._result import (COLUMNS, CORRECTION_COLUMNS, Background, BackgroundLine, CorrectedPeak,
                      Peak, PeakTable, Region, Result, Width)
from ._search import find_peaks, find_peaks_many
from ._spectrum import FwhmCalibration, Spectrum, read
from ._morvelt import version as __version__

__all__ = [
    "ArgumentError",
    "Background",
    "BackgroundLine",
    "COLUMNS",
    "CORRECTION_COLUMNS",
    "Calibration",
    "CalibrationError",
    "CorrectedPeak",
    "DetectionLimit",
    "FwhmCalibration",
    "LimitTable",
    "Line",
    "LineTable",
    "MatchedLine",
    "MatchedTable",
    "Page",
    "Peak",
    "PeakTable",
    "ReadError",
    "Region",
    "Result",
    "Spectrum",
    "Width",
    "calibrate",
    "detection_limits",
    "find_peaks",
    "find_peaks_many",
    "library_path",
    "plot",
    "read",
    "sources",
]


def __getattr__(name: str):
    # morvelt.dask on first use, so that import morvelt stays quick and Dask
    # optional (morvelt.dask imports Dask only when it searches).
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'morvelt' has no attribute {name!r}")


def library_path() -> str:
    """The file of the morvelt shared library that the extension uses."""
    from ._morvelt import library_path as path
    return path()
