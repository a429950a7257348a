"""The whole three-way table: every scenario of every bench_*.py of this folder,
then the geometric mean of each ratio.

    python3 bench/run_all.py                 # everything (builds the Cython reference first if needed)
    python3 bench/run_all.py -k drovane      # the scenarios whose "table: name" matches
    python3 bench/run_all.py --list
    python3 bench/run_all.py --callgrind --top 20 --exact "MigrateData.forward(executor)"
    python3 bench/run_all.py --help

Function names in the callgrind figures (--top N) need our modules built with
their symbols kept (the release build's flags otherwise):

    pip install . -C cmake.define.VK_NOSTRIP=ON -C install.strip=false

A module is added by a bench_<name>.py file that defines TABLES (see harness.py)
and its plain-Python reference under bench/reference/vkref/<same path as under vaskor>.
"""

import importlib
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402


def all_tables():
    tables = []
    for script in sorted(HERE.glob("bench_*.py")):
        tables.extend(importlib.import_module(script.stem).TABLES)
    return tables


if __name__ == "__main__":
    harness.main(all_tables(), __file__)
