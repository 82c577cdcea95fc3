"""The searches: one spectrum, or many on the layer's threads."""

from __future__ import annotations

import os
from typing import Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _morvelt
from ._result import Result
from ._spectrum import Spectrum, read

SpectrumLike = Union[Spectrum, ArrayLike]
BackgroundLike = Union[str, bytes, os.PathLike, Spectrum]


def _background(background) -> Tuple[Spectrum, Optional[str]]:
    """The background spectrum, read when given as a file name, and its name."""
    if isinstance(background, (str, bytes, os.PathLike)):
        return read(background), os.fsdecode(background)
    return background, None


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
               include_flagged: bool = False, fit: bool = True,
               background: Optional[BackgroundLike] = None) -> Result:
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
    background          a background spectrum measured on the same detector (a
                        file name, read with :func:`read`, or a :class:`Spectrum`),
                        searched with the same options: each peak's area is
                        corrected by the same line's area in it, scaled by the
                        live times (Result.background and the peak table's
                        CORRECTION_COLUMNS). Both spectra hold raw counts with a
                        live time; this is not spectrum subtraction.

    Give at most one width; with none the width is automatic (the file's FWHM
    calibration, else an estimate from the spectrum), see Result.width.
    Raises ArgumentError (a ValueError) naming the argument that breaks the rules.
    """
    keywords = _keywords(sigma, fwhm, fwhm_kev, resolution, kernel_width, library_resolution,
                         block_span, include_flagged, fit)
    options = _morvelt.Options(**keywords)
    # The result keeps its spectrum and options (without the background,
    # which changes no peak) for the steps that search it again.
    searched = (spectrum, keywords)
    if background is None:
        return Result._from_parts(_morvelt.find_peaks(spectrum, options), searched=searched)
    counts, name = _background(background)
    parts, correction, background_parts = \
        _morvelt.find_peaks_with_background(spectrum, counts, options)
    # The background's result keeps its spectrum too, for the page.
    return Result._from_parts(parts, correction,
                              Result._from_parts(background_parts, searched=(counts, keywords)),
                              name, searched)


def find_peaks_many(spectra: Union[ArrayLike, Iterable[SpectrumLike]], *,
                    fwhm: Optional[float] = None, fwhm_kev: Optional[float] = None,
                    resolution: Optional[Sequence[float]] = None,
                    kernel_width: Optional[float] = None,
                    library_resolution: Optional[Sequence[float]] = None,
                    block_span: Optional[int] = None, sigma: float = 3.0,
                    include_flagged: bool = False, fit: bool = True,
                    threads: Optional[int] = None,
                    background: Optional[BackgroundLike] = None) -> List[Result]:
    """Find the peaks of many spectra in one call, on threads, with the GIL released.

    spectra is a 2-D array (spectra x channels; a contiguous float64 one is not
    copied) or a sequence of spectra (arrays or :class:`Spectrum`). threads: how
    many (None or 0: one per core). Options as for :func:`find_peaks`. The results
    come in input order and equal the single searches' bit for bit. Every
    spectrum is checked before any is searched; a bad one raises ArgumentError
    naming "spectra[i]". background: one for all, searched once (as for
    :func:`find_peaks`); every spectrum is checked against it first.
    """
    keywords = _keywords(sigma, fwhm, fwhm_kev, resolution, kernel_width, library_resolution,
                         block_span, include_flagged, fit)
    options = _morvelt.Options(**keywords)
    if background is None:
        results = _morvelt.find_peaks_many(spectra, options, threads, Result._from_parts)
    else:
        counts, name = _background(background)
        shared = []  # the background's own Result, made once for every result

        def make_result(parts, correction, background_parts):
            if not shared:
                shared.append(Result._from_parts(background_parts, searched=(counts, keywords)))
            return Result._from_parts(parts, correction, shared[0], name)

        results = _morvelt.find_peaks_many(spectra, options, threads, make_result, counts)
    # Each result keeps its spectrum (a row of a 2-D array is a view) where
    # the input can be gone through again; an iterator cannot.
    if isinstance(spectra, np.ndarray) or isinstance(spectra, Sequence):
        for result, spectrum in zip(results, spectra):
            object.__setattr__(result, "_source", (spectrum, keywords))
    return results
