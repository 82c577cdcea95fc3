"""The package installed with pip into a fresh virtual environment carries the library."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

import morvelt

SOURCE = Path(__file__).resolve().parents[1]


def test_pip_install_into_venv(tmp_path):
    if importlib.util.find_spec("ensurepip") is None:
        pytest.skip("ensurepip missing (Debian: python3-venv)")
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "src"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns(
        "build", "*.egg-info", "__pycache__", "libmorvelt.*", "*.dll", "tests"))
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=True)
    python = env_dir / ("Scripts/python.exe" if sys.platform == "win32" else "bin/python")
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_")}
    # The copy has no build tree above it: name the library to bundle.
    env["MORVELT_LIBRARY"] = morvelt.library_path()
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
                    str(source)], check=True, env=env, cwd=tmp_path, timeout=300)

    del env["MORVELT_LIBRARY"]
    code = ("import morvelt; r = morvelt.find_peaks([0, 0, 9, 0, 0], fwhm=0.1, sigma=1); "
            "print(morvelt.library_path()); print(r.positions.tolist())")
    done = subprocess.run([python, "-c", code], env=env, cwd=tmp_path, capture_output=True,
                          text=True, check=True, timeout=120)
    library, positions = done.stdout.splitlines()
    assert Path(library).is_relative_to(env_dir)
    assert positions == "[2.0]"


def test_version_follows_the_header():
    header = SOURCE.parent / "include" / "morvelt.h"
    if not header.is_file():
        pytest.skip("not in the source tree")
    parts = dict(re.findall(r"#define MORVELT_VERSION_(MAJOR|MINOR|PATCH) (\d+)", header.read_text()))
    version = f"{parts['MAJOR']}.{parts['MINOR']}.{parts['PATCH']}"
    pyproject = (SOURCE / "pyproject.toml").read_text()
    assert re.search(r'^version = "([^"]+)"', pyproject, re.M).group(1) == version
    assert morvelt.__version__ == version
