"""Build the compiled reference: the plain-Python reference modules of
bench/reference/vkref compiled by Cython 3.0.x into the package `vkref_cy`.

    python3 bench/setup_reference.py            # build (or rebuild) it
    python3 bench/setup_reference.py --if-needed

Everything lands in bench/.build/<interpreter>/ (e.g. bench/.build/cpython-311/,
ignored by git): Cython itself, when the running interpreter does not have a
3.0.x, is installed there with `pip install --target`, never into the
product's dependencies. The sources are copied to vkref_cy/ there (same
files, package renamed), compiled with
the directives binding=True and language_level=3 by the normal setuptools C
build (the interpreter's own compiler flags, -O3 here), and the copied .py
module files are then removed so that only the extension modules import.
Package __init__.py files stay plain.
"""

from __future__ import annotations

import hashlib
import importlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE / "reference" / "vkref"
# One build per interpreter: each has its own extension modules (and Cython build).
BUILD = HERE / ".build" / sys.implementation.cache_tag
PACKAGE = "vkref_cy"
CYTHON_TARGET = BUILD / "cython"
CYTHON_SPEC = "cython>=3.0,<3.1"
DIRECTIVES = {"binding": True, "language_level": 3}
STAMP = BUILD / f"{PACKAGE}.stamp"


def _module_sources() -> list[Path]:
    return sorted(p for p in SOURCE.rglob("*.py") if p.name != "__init__.py")


def _fingerprint() -> str:
    h = hashlib.sha256()
    h.update(sys.version.encode())
    h.update(repr(DIRECTIVES).encode())
    for p in sorted(SOURCE.rglob("*")):
        if p.is_file() and "__pycache__" not in p.parts:
            h.update(str(p.relative_to(SOURCE)).encode())
            h.update(p.read_bytes())
    return h.hexdigest()


def is_current() -> bool:
    return STAMP.exists() and STAMP.read_text() == _fingerprint()


def _cython():
    """Cython 3.0.x: the interpreter's own if it has one, else one installed under bench/.build."""
    if CYTHON_TARGET.exists():
        sys.path.insert(0, str(CYTHON_TARGET))
    try:
        import Cython

        if Cython.__version__.startswith("3.0."):
            return Cython
    except ImportError:
        pass
    for name in [m for m in sys.modules if m == "Cython" or m.startswith("Cython.")]:
        del sys.modules[name]
    print(f"installing {CYTHON_SPEC} into {CYTHON_TARGET}", flush=True)
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "-q", "--upgrade", "--target", str(CYTHON_TARGET), CYTHON_SPEC],
        check=True,
    )
    if str(CYTHON_TARGET) in sys.path:
        sys.path.remove(str(CYTHON_TARGET))
    sys.path.insert(0, str(CYTHON_TARGET))
    importlib.invalidate_caches()
    import Cython

    if not Cython.__version__.startswith("3.0."):
        raise SystemExit(f"need Cython 3.0.x, found {Cython.__version__} at {Cython.__file__}")
    return Cython


def build() -> None:
    cython = _cython()
    from Cython.Build import cythonize
    from setuptools import Extension, setup

    target = BUILD / PACKAGE
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(SOURCE, target, symlinks=False, ignore=shutil.ignore_patterns("__pycache__"))

    extensions = []
    for src in _module_sources():
        rel = src.relative_to(SOURCE).with_suffix("")
        name = ".".join((PACKAGE, *rel.parts))
        extensions.append(Extension(name, [str(Path(PACKAGE, *rel.parts).with_suffix(".py"))]))

    cwd = os.getcwd()
    os.chdir(BUILD)
    try:
        setup(
            name=PACKAGE,
            ext_modules=cythonize(extensions, compiler_directives=DIRECTIVES, quiet=True),
            script_args=["-q", "build_ext", "--inplace", "--build-temp", str(BUILD / "tmp")],
        )
    finally:
        os.chdir(cwd)

    for src in _module_sources():
        (target / src.relative_to(SOURCE)).unlink()
    STAMP.write_text(_fingerprint())
    print(f"built {len(extensions)} modules of {PACKAGE} with Cython {cython.__version__} in {target}")


def importable() -> bool:
    """Make `vkref` importable, and `vkref_cy` where its build is up to date; whether it is."""
    current = is_current()
    for path in (BUILD, SOURCE.parent) if current else (SOURCE.parent,):
        if str(path) not in sys.path:
            sys.path.insert(0, str(path))
    return current


def ensure() -> None:
    """Build unless an up-to-date build is there; make `vkref_cy` and `vkref` importable."""
    if not importable():
        build()
        importable()


if __name__ == "__main__":
    if "--if-needed" in sys.argv[1:] and is_current():
        print(f"{PACKAGE} is up to date in {BUILD}")
    else:
        build()
