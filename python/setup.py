"""Bundles the shared library built by CMake into the installed package.

The library is taken from MORVELT_LIBRARY when set, else from a CMake build
tree (build*/src/) of this directory or a parent, i.e. the one that
`cmake -S . -B build && cmake --build build` makes. MORVELT_BUNDLE=0 installs
the package without it; it then needs MORVELT_LIBRARY or morvelt.load(path)
at run time.
"""

import importlib.util
import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent


def _library_module():
    # Loaded as a file: importing the package would need NumPy at build time.
    module_spec = importlib.util.spec_from_file_location(
        "_morvelt_library", HERE / "morvelt" / "_library.py")
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def _built_library():
    if os.environ.get("MORVELT_BUNDLE") == "0":
        return None
    lookup = _library_module()
    candidates, places = lookup.search(package_dir=HERE / "morvelt")
    for candidate in candidates:
        if candidate.is_file():
            return candidate, lookup.LIBRARY_NAMES[0]
    raise SystemExit("morvelt: no shared library to bundle. Looked in:\n" +
                     "\n".join(f"  {place}" for place in places) +
                     "\nBuild it first (cmake -S . -B build && cmake --build build in the "
                     "project), or set MORVELT_LIBRARY to it, or MORVELT_BUNDLE=0 to install "
                     "without it.")


LIBRARY = _built_library()


class BuildPyWithLibrary(build_py):
    def run(self):
        super().run()
        if LIBRARY is None or getattr(self, "editable_mode", False):
            return
        source, name = LIBRARY
        target = Path(self.build_lib) / "morvelt" / name
        # copyfile follows the libmorvelt.so -> .so.0 -> .so.0.1.0 symlinks.
        shutil.copyfile(source, target)
        os.chmod(target, 0o755)


class BinaryDistribution(Distribution):
    # A wheel carrying a shared library is platform-specific.
    def has_ext_modules(self):
        return LIBRARY is not None


setup(cmdclass={"build_py": BuildPyWithLibrary}, distclass=BinaryDistribution)
