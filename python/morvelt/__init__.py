"""Peak search in spectra of counts per channel, over NumPy arrays.

The searches run in the morvelt shared library, loaded with ctypes on first
use (see ``load`` for where it is looked for)::

    import numpy as np, morvelt
    counts = np.loadtxt("spectrum.counts")
    result = morvelt.find_peaks(counts, fwhm=4.0, sigma=3.0)
    print(result.positions, result.significance)
"""

from . import _library
from ._library import LibraryNotFoundError, load
from ._plot import plot
from ._search import PeakResult, find_peaks, find_peaks_calibrated, find_peaks_many

__version__ = "0.1.0"

__all__ = [
    "LibraryNotFoundError",
    "PeakResult",
    "find_peaks",
    "find_peaks_calibrated",
    "find_peaks_many",
    "library_path",
    "load",
    "plot",
]


def library_path():
    """The path of the shared library in use, loading it if that has not happened yet."""
    return _library.current().path
