"""Peak search over Dask arrays, for batches beyond one machine's memory or cores.

Each chunk of spectra is searched by :func:`morvelt.find_peaks_many` on the
worker that holds it; nothing is gathered until the caller asks::

    import dask.array as da
    import morvelt.dask
    spectra = da.from_zarr(...)                     # spectra x channels
    results = morvelt.dask.find_peaks(spectra, fwhm=4.0)
    tables = results.map(lambda r: r.peaks.to_numpy()).compute()
"""

from __future__ import annotations

from typing import Any, List, Optional, Sequence

import numpy as np

from . import _morvelt
from ._errors import argument_error
from ._morvelt import ArgumentError
from ._result import Result
from ._search import find_peaks_many

__all__ = ["find_peaks"]


def _search_chunk(chunk: np.ndarray, first_row: int, options: dict,
                  threads: Optional[int]) -> List[Result]:
    try:
        return find_peaks_many(chunk, threads=threads, **options)
    except ArgumentError as error:
        # The batch names a row of its chunk; the caller knows the array.
        argument = getattr(error, "argument", "")
        if not (argument.startswith("spectra[") and argument.endswith("]")):
            raise
        row = first_row + int(argument[len("spectra["):-1])
        raise argument_error(f"spectra[{row}]", str(error)[len(argument) + 1:]) from None


def find_peaks(array: Any, *, fwhm: Optional[float] = None, fwhm_kev: Optional[float] = None,
               resolution: Optional[Sequence[float]] = None,
               kernel_width: Optional[float] = None,
               library_resolution: Optional[Sequence[float]] = None,
               block_span: Optional[int] = None, sigma: float = 3.0,
               include_flagged: bool = False, fit: bool = True, threads: Optional[int] = 1):
    """Search every row of a 2-D Dask array (spectra x channels).

    Returns a dask.bag.Bag of :class:`morvelt.Result`, one per spectrum in row
    order, with one partition per chunk of rows; ``.compute()`` gives the list,
    equal to ``morvelt.find_peaks_many(array.compute(), ...)``. Chunks that split
    the channel axis are joined first, since a spectrum is searched whole.
    threads: threads per chunk (default 1, leaving the parallelism to Dask's
    workers; None uses every core of the worker). The options are those of
    :func:`morvelt.find_peaks`, checked here once before any task is made. A
    bad spectrum raises ArgumentError naming its row in the whole array,
    "spectra[i]", when the result is computed.
    """
    try:
        import dask.array as da
        import dask.bag as db
        from dask import delayed
    except ImportError as error:
        raise ImportError("morvelt.dask needs Dask (Debian: python3-dask, python3-distributed)") \
            from error
    options = dict(fwhm=fwhm, fwhm_kev=fwhm_kev, resolution=resolution,
                   kernel_width=kernel_width, library_resolution=library_resolution,
                   block_span=block_span, sigma=sigma, include_flagged=include_flagged, fit=fit)
    # The layer's argument rules, once, on the client.
    _morvelt.Options(**options)
    array = da.asarray(array)
    if array.ndim != 2:
        raise argument_error("spectra", "must be a 2-D array (spectra x channels) "
                             f"(got {array.ndim} dimensions)")
    if array.numblocks[1] != 1:
        array = array.rechunk({1: -1})
    if any(np.isnan(rows) for rows in array.chunks[0]):
        # Rows are named in the whole array, so each chunk's first row must be known.
        array = array.compute_chunk_sizes()
    first_rows = np.concatenate(([0], np.cumsum(array.chunks[0])[:-1])).tolist()
    search = delayed(_search_chunk, pure=True)
    parts = [search(block, first_row, options, threads)
             for block, first_row in zip(array.to_delayed()[:, 0], first_rows)]
    return db.from_delayed(parts)
