"""CTest's entry point: runs the package's tests (arguments go to pytest), or
reports a skip when NumPy or pytest is missing."""

import importlib.util
import sys
from pathlib import Path

SKIP = 77
HERE = Path(__file__).resolve().parent


def in_here(argument):
    # Test files and --ignore=FILE are named relative to this directory.
    if argument.startswith("--ignore="):
        return "--ignore=" + str(HERE / argument[len("--ignore="):])
    return str(HERE / argument) if argument.endswith(".py") else argument


def main():
    missing = [name for name in ("numpy", "pytest") if importlib.util.find_spec(name) is None]
    if missing:
        print(f"morvelt python tests skipped: {sys.executable} lacks {', '.join(missing)} "
              "(Debian: python3-numpy, python3-pytest)")
        return SKIP
    import pytest

    arguments = [in_here(a) for a in sys.argv[1:]]
    if all(a.startswith("-") for a in arguments):
        arguments.append(str(HERE))
    # No cache: the tests run from the source tree and must leave nothing there.
    # -rs: each skip says why (missing measured spectra, tool or package).
    options = ["-q", "-rs", "-p", "no:cacheprovider"]
    # A test that hangs (a worker process, the browser) fails with its stack
    # instead of holding the whole CTest run.
    if importlib.util.find_spec("pytest_timeout") is not None:
        options += ["-o", "timeout=300"]
    return pytest.main([*options, *arguments])


# Guarded: the Dask tests' worker processes import the main module again.
if __name__ == "__main__":
    sys.exit(main())
