"""The searches: one spectrum, or many on the layer's threads."""

from __future__ import annotations

from typing import Iterable, List, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _morvelt
from ._result import Result
from ._spectrum import Spectrum

SpectrumLike = Union[Spectrum, ArrayLike]


def _keywords(sigma, fwhm, fwhm_kev, resolution, kernel_width, library_resolution, block_span,
              include_flagged, fit):
    return dict(sigma=sigma, fwhm=fwhm, fwhm_kev=fwhm_kev, resolution=resolution,
                kernel_width=kernel_width, library_resolution=library_resolution,
                block_span=block_span, include_flagged=include_flagged, fit=fit)


def find_peaks(spectrum: SpectrumLike, *, fwhm: Optional[float] = None,
               fwhm_kev: Optional[float] = None,
               resolution: Optional[Sequence[float]] = None,
               kernel_width: Optional[float] = None,
               library_resolution: Optional[Sequence[float]] = None,
               block_span: Optional[int] = None, sigma: float = 3.0,
               include_flagged: bool = False, fit: bool = True) -> Result:
    """Find the peaks of one spectrum.

    spectrum            a 1-D array of counts per channel (no copy when it is
                        contiguous float64), or a :class:`Spectrum`, whose energy
                        calibration gives the peaks' energies and makes fwhm_kev
                        usable
    fwhm                the peaks' full width at half maximum, in channels
    fwhm_kev            the same in keV (needs a calibrated Spectrum)
    resolution          (k0, k1, k2): the peaks' FWHM at channel x is
                        (sqrt(x) k1 + k0) + k2 x channels
    kernel_width        the library's fixed-width call as it is: its `fwhm`
    library_resolution  the library's calibrated call as it is: its coefficients,
                        with block_span (default: the number of channels)
    sigma               how many standard deviations a peak must reach
    include_flagged     list flagged candidates (edge, step, unsearched) among
                        the peaks; they are counted in Result.flagged either way
    fit                 measure every peak by fitting its region (positions,
                        widths and areas with their deviations, Result.regions
                        and Result.fitted); False: the search's own estimates

    Give at most one width; with none the width is automatic (the file's FWHM
    calibration, else an estimate from the spectrum), see Result.width.
    Raises ArgumentError (a ValueError) naming the argument that breaks the rules.
    """
    keywords = _keywords(sigma, fwhm, fwhm_kev, resolution, kernel_width, library_resolution,
                         block_span, include_flagged, fit)
    return Result._from_parts(_morvelt.find_peaks(spectrum, _morvelt.Options(**keywords)),
                              (spectrum, keywords))


def find_peaks_many(spectra: Union[ArrayLike, Iterable[SpectrumLike]], *,
                    fwhm: Optional[float] = None, fwhm_kev: Optional[float] = None,
                    resolution: Optional[Sequence[float]] = None,
                    kernel_width: Optional[float] = None,
                    library_resolution: Optional[Sequence[float]] = None,
                    block_span: Optional[int] = None, sigma: float = 3.0,
                    include_flagged: bool = False, fit: bool = True,
                    threads: Optional[int] = None) -> List[Result]:
    """Find the peaks of many spectra in one call, on threads, with the GIL released.

    spectra is a 2-D array (spectra x channels; a contiguous float64 one is not
    copied) or a sequence of spectra (arrays or :class:`Spectrum`). threads: how
    many (None or 0: one per core). Options as for :func:`find_peaks`. The results
    come in input order and equal the single searches' bit for bit. Every
    spectrum is checked before any is searched; a bad one raises ArgumentError
    naming "spectra[i]".
    """
    keywords = _keywords(sigma, fwhm, fwhm_kev, resolution, kernel_width, library_resolution,
                         block_span, include_flagged, fit)
    results = _morvelt.find_peaks_many(spectra, _morvelt.Options(**keywords), threads,
                                       Result._from_parts)
    # Each result keeps its spectrum (a row of a 2-D array is a view) where
    # the input can be gone through again; an iterator cannot.
    if isinstance(spectra, np.ndarray) or isinstance(spectra, Sequence):
        for result, spectrum in zip(results, spectra):
            object.__setattr__(result, "_source", (spectrum, keywords))
    return results
