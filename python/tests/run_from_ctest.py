"""CTest's entry point: runs the package's tests, or reports a skip when a tool is missing."""

import importlib.util
import sys
from pathlib import Path

SKIP = 77

missing = [name for name in ("numpy", "pytest") if importlib.util.find_spec(name) is None]
if missing:
    print(f"morvelt python tests skipped: {sys.executable} lacks {', '.join(missing)} "
          "(Debian: python3-numpy, python3-pytest)")
    sys.exit(SKIP)

import pytest  # noqa: E402

# No cache: the tests run from the source tree and must leave nothing there.
sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", str(Path(__file__).resolve().parent)]))
