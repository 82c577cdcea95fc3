"""Peak search over Dask arrays, for batches beyond one machine's memory or cores.

Each chunk of spectra is searched by :func:`morvelt.find_peaks_many` on the
worker that holds it; nothing is gathered until the caller asks::

    import dask.array as da
    import morvelt.dask
    spectra = da.from_zarr(...)                     # spectra x channels
    results = morvelt.dask.find_peaks(spectra, fwhm=4.0)
    tables = morvelt.dask.compute(results.map(lambda r: r.peaks))

Spectra should be read or made where they are searched: an array built from
an in-memory NumPy array is pickled to the workers with the graph, which costs
more than the search. :func:`find_peaks_files` reads files on the workers;
:func:`find_peaks` takes any Dask array, whose chunks are then made on the
workers (``da.from_zarr``, ``da.map_blocks``, ``dask.array.from_delayed``).
:func:`compute` gathers a bag of small items (peak tables) one block per
partition, where ``bag.compute()`` sends every item on its own.
"""

from __future__ import annotations

import os
import pickle
from typing import Any, Iterable, List, Optional, Sequence

import numpy as np

from . import _morvelt
from ._errors import argument_error
from ._morvelt import ArgumentError
from ._result import Result
from ._search import find_peaks_many

__all__ = ["compute", "find_peaks", "find_peaks_files"]


class _Packed(list):
    """A partition that crosses between processes as one pickled block.

    distributed sends a plain list element by element, one message part
    each, which for a partition of small peak tables costs more than their
    search; a list of another type it pickles whole."""

    def __reduce__(self):
        try:
            return (_unpacked, (pickle.dumps(list(self), protocol=pickle.HIGHEST_PROTOCOL),))
        except Exception:
            # Something only cloudpickle can send (a lambda, say): as a list.
            return (_Packed, (list(self),))


def _unpacked(data: bytes) -> _Packed:
    return _Packed(pickle.loads(data))


def _pack(partition: Iterable[Any]) -> _Packed:
    return _Packed(partition)


def compute(bag) -> list:
    """``bag.compute()``, with each partition sent back as one pickled block.

    distributed sends the elements of a computed partition one message part
    each: for the small items a search is mapped to, such as each result's
    peak table (``morvelt.dask.compute(results.map(lambda r: r.peaks))``),
    that costs more than the search. Here each partition is packed on its
    worker and unpacked here, while the others are still searched when a
    distributed client is the scheduler; the list is the same, in the same
    order. Uses the scheduler ``bag.compute()`` would use.
    """
    import dask
    _, delayed = _dask()
    pack = delayed(_pack, pure=True)
    parts = [pack(part) for part in bag.to_delayed()]
    client = _current_client()
    if client is None:
        done = dask.compute(*parts)
    else:
        from distributed import as_completed
        futures = client.compute(parts)
        place = {future.key: k for k, future in enumerate(futures)}
        done = [None] * len(futures)
        # Partitions come back as they are done, not all after the last.
        for finished in as_completed(futures).batches():
            for future, part in zip(finished, client.gather(finished)):
                done[place[future.key]] = part
    return [item for part in done for item in part]


def _current_client():
    """The distributed client that dask.compute would use, else None."""
    import dask
    if dask.config.get("scheduler", None) not in (None, "dask.distributed", "distributed"):
        return None
    try:
        from distributed import default_client
        return default_client()
    except (ImportError, ValueError):
        return None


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


def _dask():
    try:
        import dask.bag as db
        from dask import delayed
    except ImportError as error:
        raise ImportError("morvelt.dask needs Dask (Debian: python3-dask, python3-distributed)") \
            from error
    return db, delayed


def _search_files(paths: List[str], read_options: dict, options: dict,
                  threads: Optional[int]) -> List[Result]:
    from ._spectrum import read
    # Read on the worker: only the names crossed the network.
    return find_peaks_many([read(path, **read_options) for path in paths], threads=threads,
                           **options)


def find_peaks_files(paths: Sequence[Any], *, files_per_task: int = 100,
                     detector: Optional[str] = None, energy: str = "auto",
                     fwhm: Optional[float] = None, fwhm_kev: Optional[float] = None,
                     resolution: Optional[Sequence[float]] = None,
                     kernel_width: Optional[float] = None,
                     library_resolution: Optional[Sequence[float]] = None,
                     block_span: Optional[int] = None, sigma: float = 3.0,
                     include_flagged: bool = False, fit: bool = True,
                     threads: Optional[int] = 1):
    """Search spectrum files, each read by :func:`morvelt.read` on the worker
    that searches it.

    Returns a dask.bag.Bag of :class:`morvelt.Result`, one per file in the
    order given, one partition per files_per_task files. The paths must name
    the files as the workers see them (a shared file system, or files each
    worker holds). detector and energy are :func:`morvelt.read`'s; threads and
    the search options are those of :func:`find_peaks`, checked here before
    any task is made. A file that cannot be read raises FileNotFoundError or
    ReadError when the result is computed.
    """
    db, delayed = _dask()
    if files_per_task < 1:
        raise argument_error("files_per_task", f"must be at least 1 (got {files_per_task})")
    options = dict(fwhm=fwhm, fwhm_kev=fwhm_kev, resolution=resolution,
                   kernel_width=kernel_width, library_resolution=library_resolution,
                   block_span=block_span, sigma=sigma, include_flagged=include_flagged, fit=fit)
    _morvelt.Options(**options)
    read_options = dict(detector=detector, energy=energy)
    if energy not in ("auto", "ener_fit", "mca_cal", "none"):
        raise argument_error("energy", "must be one of auto, ener_fit, mca_cal and none "
                             f"(got {energy!r})")
    names = [os.fspath(path) for path in paths]
    if not names:
        return db.from_sequence([], npartitions=1)
    search = delayed(_search_files, pure=True)
    return db.from_delayed([search(names[first:first + files_per_task], read_options, options,
                                   threads)
                            for first in range(0, len(names), files_per_task)])


def find_peaks(array: Any, *, fwhm: Optional[float] = None, fwhm_kev: Optional[float] = None,
               resolution: Optional[Sequence[float]] = None,
               kernel_width: Optional[float] = None,
               library_resolution: Optional[Sequence[float]] = None,
               block_span: Optional[int] = None, sigma: float = 3.0,
               include_flagged: bool = False, fit: bool = True, threads: Optional[int] = 1):
    """Search every row of a 2-D Dask array (spectra x channels).

    Returns a dask.bag.Bag of :class:`morvelt.Result`, one per spectrum in row
    order, with one partition per chunk of rows; ``.compute()`` gives the list,
    equal to ``morvelt.find_peaks_many(array.compute(), ...)``, and
    :func:`compute` of the bag mapped to what is needed (``r.peaks``) gathers
    it one block per partition. Chunks that split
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
