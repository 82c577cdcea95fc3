"""Finding and loading the shared library.

Standard library only: setup.py loads this file on its own, before NumPy or
the package itself can be imported, to find the library it bundles.
"""

import ctypes
import os
import sys
import threading
from pathlib import Path

ENV_VAR = "MORVELT_LIBRARY"

# The exported names are decorated C++ names, not extern "C" ones. The
# Windows names are those of the 32-bit DLL (the only Windows build), cdecl.
if sys.platform == "win32" or sys.platform == "cygwin":
    LIBRARY_NAMES = ("morvelt.dll", "libmorvelt.dll")
    BUILD_PATTERNS = ("src/libmorvelt.dll", "src/morvelt.dll", "src/*/morvelt.dll")
    DLL_SYMBOL = "?morvelt_dll@@YAHQAN000NHN@Z"
    FWHM_SYMBOL = "?morvelt_fwhm@@YAHQAN000QAHNHN0H@Z"
elif sys.platform == "darwin":
    LIBRARY_NAMES = ("libmorvelt.dylib",)
    BUILD_PATTERNS = ("src/libmorvelt*.dylib",)
    DLL_SYMBOL = "_Z11morvelt_dllPdS_S_S_did"
    FWHM_SYMBOL = "_Z12morvelt_fwhmPdS_S_S_PididS_i"
else:
    LIBRARY_NAMES = ("libmorvelt.so",)
    BUILD_PATTERNS = ("src/libmorvelt.so*",)
    DLL_SYMBOL = "_Z11morvelt_dllPdS_S_S_did"
    FWHM_SYMBOL = "_Z12morvelt_fwhmPdS_S_S_PididS_i"

PACKAGE_DIR = Path(__file__).resolve().parent


class LibraryNotFoundError(OSError):
    """The shared library could not be found or loaded; the message lists every place tried."""


class Library:
    """A loaded library with both functions typed for ctypes.

    Arrays are passed as addresses (NumPy's ``arr.ctypes.data``); ctypes
    releases the GIL for the length of each call.
    """

    def __init__(self, path):
        self.path = str(path)
        self.handle = ctypes.CDLL(self.path)
        p = ctypes.c_void_p
        self.dll = self.handle[DLL_SYMBOL]
        self.dll.restype = ctypes.c_int
        self.dll.argtypes = [p, p, p, p, ctypes.c_double, ctypes.c_int, ctypes.c_double]
        self.fwhm = self.handle[FWHM_SYMBOL]
        self.fwhm.restype = ctypes.c_int
        self.fwhm.argtypes = [p, p, p, p, p, ctypes.c_double, ctypes.c_int, ctypes.c_double, p,
                              ctypes.c_int]


def build_tree_candidates(start):
    """Libraries in the CMake build trees (build*/src/) of the source tree holding start.

    The source tree is the nearest directory at or above start with
    include/morvelt.h; build trees elsewhere (of other checkouts, say) are
    never picked up by chance.
    """
    for directory in (start, *start.parents):
        if (directory / "include" / "morvelt.h").is_file():
            break
    else:
        return [], [f"a source tree (include/morvelt.h) at or above {start}: none"]
    found = []
    places = []
    for pattern in BUILD_PATTERNS:
        places.append(str(directory / ("build*/" + pattern)))
        # "build" before "build-x", and the unversioned name (a symlink)
        # before the versioned files it points to.
        for path in sorted(directory.glob("build*/" + pattern),
                           key=lambda q: (q.parents[1].name, len(q.name), q.name)):
            if path.is_file():
                found.append(path)
    return found, places


def search(package_dir=PACKAGE_DIR, environ=None):
    """Candidate paths in lookup order, and a description of every place looked.

    An explicit MORVELT_LIBRARY is the only candidate: a wrong setting should
    fail, not be papered over by some other copy of the library.
    """
    environ = os.environ if environ is None else environ
    explicit = environ.get(ENV_VAR)
    if explicit:
        return [Path(explicit)], [f"{ENV_VAR}={explicit}"]
    places = [f"{ENV_VAR} (not set)"]
    candidates = []
    for name in LIBRARY_NAMES:
        path = package_dir / name
        places.append(str(path))
        if path.is_file():
            candidates.append(path)
    found, build_places = build_tree_candidates(package_dir)
    candidates.extend(found)
    places.extend(build_places)
    return candidates, places


def _not_found(places, failures):
    lines = ["morvelt: cannot load the shared library. Looked in:"]
    lines += [f"  {place}" for place in places]
    lines += [f"  failed to load {path}: {reason}" for path, reason in failures]
    lines.append("Build it with `cmake -S . -B build && cmake --build build`, then pass its "
                 f"path to morvelt.load(path) or set {ENV_VAR}.")
    return LibraryNotFoundError("\n".join(lines))


def open_library(path=None):
    """Load the library from path, or from the first place of the search that works."""
    if path is not None:
        candidates, places = [Path(path)], [f"morvelt.load({str(path)!r})"]
    else:
        candidates, places = search()
    failures = []
    for candidate in candidates:
        if not candidate.is_file():
            failures.append((candidate, "no such file"))
            continue
        try:
            return Library(candidate)
        except (OSError, AttributeError) as error:
            failures.append((candidate, error))
    raise _not_found(places, failures)


_lock = threading.Lock()
_current = None


def load(path=None):
    """Load the shared library and use it from now on; returns its path.

    With ``path``, exactly that file is loaded. Without, the library is looked
    for in this order: the file named by the environment variable
    ``MORVELT_LIBRARY``; next to the package (an installed copy); in a CMake
    build tree (``build*/src/``) of the source tree the package sits in.
    Raises LibraryNotFoundError, listing every place looked, when none loads.
    The search functions call this on first use, so calling it is optional.
    """
    global _current
    library = open_library(path)
    with _lock:
        _current = library
    return library.path


def current():
    """The loaded library, loading it on first use."""
    global _current
    with _lock:
        if _current is None:
            _current = open_library()
        return _current
