import ctypes
import os
import sys
from pathlib import Path

import numpy as np
import pytest

# CTest names the package it staged in the build tree; by hand, the installed one.
if os.environ.get("MORVELT_PYTHON_PACKAGE"):
    sys.path.insert(0, os.environ["MORVELT_PYTHON_PACKAGE"])

import morvelt  # noqa: E402

SOURCE_DIR = Path(os.environ.get("MORVELT_SOURCE_DIR") or Path(__file__).resolve().parents[2])
DATA_DIR = SOURCE_DIR / "tests" / "data"


def bits(values):
    """The doubles' bit patterns, every NaN as one: -0.0 differs from 0.0, and a
    NaN's sign and payload are not part of any result."""
    array = np.array(values, dtype=np.float64)
    array[np.isnan(array)] = np.nan
    return array.view(np.uint64).tolist()


def data_file(name):
    path = DATA_DIR / name
    if not path.is_file():
        pytest.skip(f"{path} not found (set MORVELT_SOURCE_DIR to the source tree)",
                    allow_module_level=True)
    return path


def read_worked_examples(path):
    """tests/data/worked_examples.txt: {case: {field: value(s)}} (format: its README)."""
    cases, case = {}, None
    for line in open(path):
        tokens = line.split("#")[0].split()
        if not tokens:
            continue
        key, values = tokens[0], tokens[1:]
        if key == "case":
            case = cases[values[0]] = {}
        elif key == "function":
            case[key] = values[0]
        else:
            case[key] = [float.fromhex(t) if "x" in t or t.lstrip("-") in ("nan", "inf")
                         else int(t) for t in values]
    return cases


def spectra_dir():
    """The measured spectra (shared/spectra beside the project), or None."""
    if os.environ.get("MORVELT_SPECTRA_DIR"):
        return Path(os.environ["MORVELT_SPECTRA_DIR"])
    for parent in SOURCE_DIR.resolve().parents:
        if (parent / "shared" / "spectra").is_dir():
            return parent / "shared" / "spectra"
    return None


class HostLibrary:
    """The shared library as a host program meets it: loaded at run time, its two
    functions found under their decorated names."""

    def __init__(self, path):
        handle = ctypes.CDLL(path)
        self._dll = handle["_Z11morvelt_dllPdS_S_S_did"]
        self._fwhm = handle["_Z12morvelt_fwhmPdS_S_S_PididS_i"]
        pd = ctypes.POINTER(ctypes.c_double)
        pi = ctypes.POINTER(ctypes.c_int)
        self._dll.restype = ctypes.c_int
        self._dll.argtypes = [pd, pd, pd, pd, ctypes.c_double, ctypes.c_int, ctypes.c_double]
        self._fwhm.restype = ctypes.c_int
        self._fwhm.argtypes = [pd, pd, pd, pd, pi, ctypes.c_double, ctypes.c_int,
                               ctypes.c_double, pd, ctypes.c_int]

    @staticmethod
    def _doubles(values, n=None):
        array = (ctypes.c_double * (n or max(len(values), 1)))()
        array[:len(values)] = values
        return array

    def dll(self, spectrum, sigma, fwhm, sentinel=-2.0):
        """(returned, filtered, threshold, positions): the positions are the
        elements that no longer hold the sentinel."""
        n = len(spectrum)
        f, t = self._doubles([], n), self._doubles([], n)
        p = self._doubles([sentinel] * n)
        returned = self._dll(self._doubles(spectrum), f, t, p, sigma, n, fwhm)
        return returned, f[:n], t[:n], [x for x in p[:n] if x != sentinel]

    def fwhm(self, spectrum, sigma, reserved, coefficients, block_span, room):
        """(found, filtered, threshold, positions, heights), output arrays zero-filled
        with `room` elements."""
        n = len(spectrum)
        f, t = self._doubles([], room), self._doubles([], room)
        p, h = self._doubles([], max(n, 1)), (ctypes.c_int * max(n, 1))()
        found = self._fwhm(self._doubles(spectrum), f, t, p, h, sigma, n, reserved,
                           self._doubles(coefficients), block_span)
        return found, f[:room], t[:room], p[:max(found, 0)], h[:max(found, 0)]


@pytest.fixture(scope="session")
def host():
    return HostLibrary(morvelt.library_path())
