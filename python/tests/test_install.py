"""pip install of a fresh clone into new virtual environments, with and without build
isolation and without a package index: the build runs CMake itself, and the installed
package gives the results of the one under test.

The clone is of the source tree's committed HEAD."""

import json
import os
import shutil
import subprocess
import sys
import venv

import pytest
from conftest import SOURCE_DIR, bits

import morvelt

CHECK = """
import json, sys, morvelt
import numpy as np
x = np.arange(400)
counts = 30.0 + 4000.0 * np.exp(-0.5 * ((x - 200.4) / 2.1) ** 2)
result = morvelt.find_peaks(counts, fwhm=5.0)
open("plain.txt", "w").write("5\\n7\\n9\\n")
print(json.dumps({"module": morvelt.__file__, "library": morvelt.library_path(),
                  "read": morvelt.read("plain.txt").counts.tolist(),
                  "filtered": result.filtered.tolist(),
                  "position": result.peaks.position.tolist()}))
"""


def git(*arguments, cwd):
    return subprocess.run(["git", *arguments], cwd=cwd, check=True, capture_output=True,
                          text=True, timeout=120).stdout


@pytest.fixture(scope="module")
def expected():
    return json.loads(subprocess.run([sys.executable, "-c", CHECK], check=True,
                                     capture_output=True, text=True, timeout=120,
                                     env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
                                     ).stdout)


@pytest.mark.parametrize("isolation", [True, False], ids=["isolated", "no_build_isolation"])
def test_fresh_clone_installs_with_pip(tmp_path, expected, isolation):
    if shutil.which("git") is None or not (SOURCE_DIR / ".git").exists():
        pytest.skip(f"{SOURCE_DIR} is not a git checkout")
    clone = tmp_path / "clone"
    git("clone", "--quiet", "--no-hardlinks", str(SOURCE_DIR), str(clone), cwd=tmp_path)
    environment = tmp_path / "venv"
    venv.create(environment, system_site_packages=True, with_pip=True)
    python = environment / "bin" / "python"
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PIP_", "MORVELT_", "PYTHON"))}
    command = [python, "-m", "pip", "install", "--quiet", "--no-index", str(clone / "python")]
    if not isolation:
        command.insert(4, "--no-build-isolation")
    subprocess.run(command, check=True, cwd=tmp_path, env=env, timeout=900)
    # The build left nothing behind in the clone but the backend's byte code.
    left = git("status", "--porcelain", "--ignored", cwd=clone).splitlines()
    assert [line for line in left if not line.endswith("__pycache__/")] == []

    shutil.rmtree(clone)  # the installed package stands on its own
    done = subprocess.run([python, "-c", CHECK], check=True, cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=120)
    installed = json.loads(done.stdout)
    assert installed["module"].startswith(str(environment))
    assert installed["library"].startswith(str(environment))
    assert bits(installed["filtered"]) == bits(expected["filtered"])
    assert bits(installed["position"]) == bits(expected["position"])
    assert installed["read"] == [5.0, 7.0, 9.0]
    assert (environment / "lib").is_dir() and list((environment / "lib").glob(
        "python3*/site-packages/morvelt/py.typed"))


def test_version_follows_the_header():
    header = (SOURCE_DIR / "include" / "morvelt.h").read_text()
    parts = {}
    for line in header.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "#define" and words[1].startswith("MORVELT_VERSION_"):
            parts[words[1]] = words[2]
    version = ".".join(parts[f"MORVELT_VERSION_{p}"] for p in ("MAJOR", "MINOR", "PATCH"))
    assert morvelt.__version__ == version


def test_a_python_without_numpy_is_told_so(tmp_path):
    # A virtual environment that does not see Debian's NumPy, and no package
    # index: pip stops at once, saying what is missing and for which Python.
    package = tmp_path / "python"
    shutil.copytree(SOURCE_DIR / "python", package,
                    ignore=shutil.ignore_patterns("__pycache__", "tests"))
    environment = tmp_path / "bare"
    venv.create(environment, system_site_packages=False, with_pip=True)
    python = environment / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "PYTHON"))}
    done = subprocess.run([python, "-m", "pip", "install", "--no-index", str(package)],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode != 0
    assert "NumPy is missing" in done.stderr + done.stdout
    assert str(python) in done.stderr + done.stdout
    assert "No matching distribution" not in done.stderr + done.stdout
