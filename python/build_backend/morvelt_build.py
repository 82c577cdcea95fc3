"""pip's build backend for the morvelt package (PEP 517), from the standard library alone.

It builds the extension with CMake from the project this directory belongs
to (python/ of a morvelt source tree), installs the CMake component
morvelt_python (the extension, the shared library it links and the package's
Python files) into a staging directory and zips that into a wheel.

Environment: CMAKE (the cmake program, default: cmake on PATH),
CMAKE_BUILD_PARALLEL_LEVEL (jobs, default: the number of CPUs),
MORVELT_CMAKE_ARGS (more arguments for the configure step, split like a shell would).
"""

import base64
import hashlib
import os
import platform
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tomllib
import zipfile
from pathlib import Path

PACKAGE_DIR = Path(__file__).resolve().parents[1]
PROJECT_DIR = PACKAGE_DIR.parent
HEADER = PROJECT_DIR / "include" / "morvelt.h"


class BuildError(RuntimeError):
    pass


def _project():
    with open(PACKAGE_DIR / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _version():
    if not HEADER.is_file():
        raise BuildError(f"morvelt: {PACKAGE_DIR} is not inside a morvelt source tree "
                         f"({HEADER} is missing); build from a clone of the repository")
    parts = {}
    for line in HEADER.read_text().splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "#define" and words[1].startswith("MORVELT_VERSION_"):
            parts[words[1][len("MORVELT_VERSION_"):]] = words[2]
    return f"{parts['MAJOR']}.{parts['MINOR']}.{parts['PATCH']}"


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {_version()}",
             f"Summary: {project['description']}",
             f"Requires-Python: {project['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    readme = PACKAGE_DIR / project["readme"]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + readme.read_text()


def _tag():
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{interpreter}{sys.abiflags}-{platform}"


def _dist_info_name():
    return f"morvelt-{_version()}.dist-info"


def _wheel_file():
    return ("Wheel-Version: 1.0\nGenerator: morvelt_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_tag()}\n")


def _run(command, **kwargs):
    print("morvelt_build:", shlex.join(str(c) for c in command), flush=True)
    try:
        subprocess.run(command, check=True, **kwargs)
    except FileNotFoundError as error:
        raise BuildError(f"morvelt: {command[0]} not found; the build needs CMake and a C++ "
                         "compiler (Debian: cmake, g++, pybind11-dev, python3-dev)") from error
    except subprocess.CalledProcessError as error:
        raise BuildError(f"morvelt: {Path(str(command[0])).name} failed "
                         f"(exit {error.returncode}); see its output above") from error


def _build_package(stage):
    """Configures and builds the project's extension, installs it into stage/."""
    cmake = os.environ.get("CMAKE") or shutil.which("cmake") or "cmake"
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    with tempfile.TemporaryDirectory(prefix="morvelt-build-") as build:
        _run([cmake, "-S", PROJECT_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
              "-DMORVELT_BUILD_TESTS=OFF", "-DMORVELT_BUILD_EXAMPLES=OFF",
              "-DMORVELT_BUILD_TOOLS=OFF", "-DMORVELT_BUILD_BENCHMARKS=OFF",
              "-DMORVELT_INSTALL=OFF", "-DMORVELT_BUILD_PYTHON=ON", "-DMORVELT_PYTHON_WHEEL=ON",
              f"-DPython3_EXECUTABLE={sys.executable}",
              *shlex.split(os.environ.get("MORVELT_CMAKE_ARGS", ""))])
        _run([cmake, "--build", build, "--target", "morvelt_python", "--parallel", jobs])
        _run([cmake, "--install", build, "--component", "morvelt_python", "--prefix", stage])


def _check_numpy():
    """NumPy must already be in the Python the package is built for: the
    package needs it, and with it missing pip would only ask a package index
    for it (retrying, where there is none) and then report no match. The
    interpreter is asked afresh, outside pip's isolated build environment,
    which hides the installed packages."""
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "PYTHONNOUSERSITE", "PYTHONHOME")}
    found = subprocess.run([sys.executable, "-c", "import numpy"], env=environment,
                           capture_output=True, text=True)
    if found.returncode != 0:
        why = (found.stderr.strip().splitlines() or ["no output"])[-1]
        # Said plainly, without a traceback of this backend: pip shows it as is.
        print(f"morvelt: NumPy is missing from the Python that pip installs into:\n"
              f"  {sys.executable} (Python {platform.python_version()}): {why}\n"
              "Install NumPy into that Python first (Debian: python3-numpy, seen by a virtual\n"
              "environment made with --system-site-packages), or run pip with a Python that\n"
              "has NumPy (python3 -m pip install ./python).", file=sys.stderr, flush=True)
        sys.exit(1)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _package_files(stage):
    """(name in the wheel, path) for the staged package. A symbolic link (the
    shared library's soname) is stored as the file it points to, and that file
    is then left out: a wheel has no links."""
    entries = sorted(Path(stage).rglob("*"))
    links = {path: path.resolve() for path in entries if path.is_symlink()}
    targets = set(links.values())
    files = {}
    for path in entries:
        if path in links:
            files[path.relative_to(stage).as_posix()] = links[path]
        elif path.is_file() and path.resolve() not in targets:
            files[path.relative_to(stage).as_posix()] = path
    return files


def _write_wheel(wheel_directory, stage):
    dist_info = _dist_info_name()
    wheel_name = f"morvelt-{_version()}-{_tag()}.whl"
    records = []
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        def add(name, data, executable=False):
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if executable else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            records.append(_record_line(name, data))

        for name, path in _package_files(stage).items():
            add(name, path.read_bytes(), executable=os.access(path, os.X_OK))
        add(f"{dist_info}/METADATA", _metadata().encode())
        add(f"{dist_info}/WHEEL", _wheel_file().encode())
        add(f"{dist_info}/top_level.txt", b"morvelt\n")
        record = "\n".join(records + [f"{dist_info}/RECORD,,"]) + "\n"
        wheel.writestr(zipfile.ZipInfo(f"{dist_info}/RECORD", date_time=(2000, 1, 1, 0, 0, 0)),
                       record)
    return wheel_name


# --- PEP 517 hooks ----------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    # pip asks this first: the place to stop before it looks for NumPy.
    _check_numpy()
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    _check_numpy()
    dist_info = Path(metadata_directory) / _dist_info_name()
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata())
    (dist_info / "WHEEL").write_text(_wheel_file())
    (dist_info / "top_level.txt").write_text("morvelt\n")
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    _check_numpy()
    with tempfile.TemporaryDirectory(prefix="morvelt-stage-") as stage:
        _build_package(stage)
        return _write_wheel(wheel_directory, stage)
