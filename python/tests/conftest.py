import ctypes
import sys
from pathlib import Path

import numpy as np
import pytest

# The package in this source tree, not some installed copy.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import morvelt  # noqa: E402


def bits(array):
    """The doubles' bit patterns, so that -0.0 differs from 0.0 and NaNs compare."""
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def gaussian(channels, centre, fwhm, area):
    s = fwhm / 2.3548
    return area / (s * np.sqrt(2 * np.pi)) * np.exp(-0.5 * ((channels - centre) / s) ** 2)


class RawLibrary:
    """The library called through ctypes directly, as a host program would."""

    def __init__(self, path):
        handle = ctypes.CDLL(path)
        if sys.platform == "win32":
            self._dll = handle["?morvelt_dll@@YAHQAN000NHN@Z"]
            self._fwhm = handle["?morvelt_fwhm@@YAHQAN000QAHNHN0H@Z"]
        else:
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
    def _doubles(values):
        return (ctypes.c_double * len(values))(*values)

    def dll(self, spectrum, fwhm, sigma):
        """(positions, filtered, threshold); positions counted with a sentinel."""
        n = len(spectrum)
        sentinel = -2.0
        s = self._doubles(spectrum)
        f, t = (ctypes.c_double * n)(), (ctypes.c_double * n)()
        p = self._doubles([sentinel] * n)
        assert self._dll(s, f, t, p, sigma, n, fwhm) == 0
        positions = [x for x in p if x != sentinel]
        return np.array(positions), np.array(f[:]), np.array(t[:])

    def fwhm(self, spectrum, resolution, sigma, block_span):
        """(positions, heights, filtered, threshold), output arrays zero-filled."""
        n = len(spectrum)
        s = self._doubles(spectrum)
        f, t, p = (ctypes.c_double * n)(), (ctypes.c_double * n)(), (ctypes.c_double * n)()
        h = (ctypes.c_int * n)()
        k = self._doubles(resolution)
        found = self._fwhm(s, f, t, p, h, sigma, n, float("nan"), k, block_span)
        return np.array(p[:found]), np.array(h[:found]), np.array(f[:]), np.array(t[:])


@pytest.fixture(scope="session")
def raw():
    return RawLibrary(morvelt.library_path())
