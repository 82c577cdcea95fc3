"""Where the package looks for the shared library, and what it says when it is missing."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import morvelt
from morvelt import _library

PACKAGE = Path(morvelt.__file__).resolve().parent
LIBRARY_NAME = _library.LIBRARY_NAMES[0]


def copy_package(destination):
    target = destination / "morvelt"
    target.mkdir(parents=True)
    for source in PACKAGE.glob("*.py"):
        shutil.copy(source, target)
    return target


def run(code, pythonpath, cwd, **env_changes):
    env = {k: v for k, v in os.environ.items() if k != _library.ENV_VAR}
    env.update(env_changes, PYTHONPATH=str(pythonpath), PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=120)


FIND = "import morvelt; print(morvelt.library_path())"


def test_missing_library_lists_every_place(tmp_path):
    package = copy_package(tmp_path / "site")
    done = run("import morvelt; morvelt.find_peaks([1, 2, 3], fwhm=2)", tmp_path / "site",
               tmp_path)
    assert done.returncode != 0
    assert "LibraryNotFoundError" in done.stderr
    assert "MORVELT_LIBRARY (not set)" in done.stderr
    assert str(package / LIBRARY_NAME) in done.stderr
    assert f"a source tree (include/morvelt.h) at or above {package}: none" in done.stderr


def test_lookup_order(tmp_path):
    real = morvelt.library_path()
    # A source tree with the package and a CMake build tree beside it.
    package = copy_package(tmp_path / "tree" / "python")
    (tmp_path / "tree" / "include").mkdir()
    (tmp_path / "tree" / "include" / "morvelt.h").write_text("")
    build_copy = tmp_path / "tree" / "build" / "src" / LIBRARY_NAME
    build_copy.parent.mkdir(parents=True)
    shutil.copy(real, build_copy)
    assert run(FIND, package.parent, tmp_path).stdout.strip() == str(build_copy)

    # A copy next to the package wins over the build tree.
    shutil.copy(real, package / LIBRARY_NAME)
    assert run(FIND, package.parent, tmp_path).stdout.strip() == str(package / LIBRARY_NAME)

    # MORVELT_LIBRARY wins over both, and a wrong one is an error, not a fallback.
    assert run(FIND, package.parent, tmp_path,
               MORVELT_LIBRARY=str(build_copy)).stdout.strip() == str(build_copy)
    wrong = run(FIND, package.parent, tmp_path, MORVELT_LIBRARY=str(tmp_path / "nothing.so"))
    assert wrong.returncode != 0
    assert "nothing.so: no such file" in wrong.stderr


def test_load_with_a_bad_path_keeps_the_current_library(tmp_path):
    before = morvelt.library_path()
    not_a_library = tmp_path / LIBRARY_NAME
    not_a_library.write_text("not a shared library")
    for path in (tmp_path / "missing.so", not_a_library):
        with pytest.raises(morvelt.LibraryNotFoundError, match=str(path)):
            morvelt.load(path)
    assert morvelt.library_path() == before
    assert morvelt.load(before) == before
