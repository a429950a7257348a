"""Importing the modules: all 29 of one side in a fresh interpreter, after the
host's own modules that they import (so that what is timed is the modules'
own loading and the work of their bodies).

    python3 bench/bench_import.py [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import ast
import importlib
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from harness import Scenario as S  # noqa: E402
from harness import Table, main  # noqa: E402

REFERENCE = HERE / "reference" / "vkref"

# The modules' paths under the package, in one fixed order.
MODULES = sorted(
    ".".join(p.relative_to(REFERENCE).with_suffix("").parts)
    for p in REFERENCE.rglob("*.py") if p.name != "__init__.py"
)


def host_imports() -> list[str]:
    """The host modules the modules import (read off the reference sources; each other excluded)."""
    found = set()
    for path in REFERENCE.rglob("*.py"):
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                found.add(node.module)
            elif isinstance(node, ast.Import):
                found.update(alias.name for alias in node.names)
    return sorted(m for m in found if m.split(".")[0] != "vkref")


def import_host() -> None:
    for name in host_imports():
        importlib.import_module(name)


def import_modules(side) -> None:
    for path in MODULES:
        side.load(path)


IMPORT = Table("import: every module, in a fresh interpreter", lambda side: {"side": side}, [
    S(f"import all {len(MODULES)} modules (the host's modules imported first)", "import_modules(side)",
      setup="from bench_import import import_host, import_modules\nimport_host()", fresh=True),
])

TABLES = [IMPORT]

if __name__ == "__main__":
    main(TABLES, __file__)
