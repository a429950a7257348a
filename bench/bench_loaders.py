"""Benchmark of the migration-file loader and the class-schema loader.

Prints the time per item of the compiled modules and, for context, of an
equivalent plain-Python implementation defined below (ratio = Python time /
compiled time; above 1 means the compiled module is faster).

    python bench/bench_loaders.py
"""

import json
import random
import statistics
import sys
import tempfile
import time
import types
from pathlib import Path

from vaskor.configs.main import settings
from vaskor.migration import plindar, soldane
from vaskor.migration.bemrith import ModuleTypes

N_MIGRATIONS = 10_000
N_SCHEMAS = 1_000

PLAIN_SOLDANE = '''
from collections.abc import Iterator
from pathlib import Path
from vaskor.migration.bemrith import MigrationFile, ModuleTypes


class MigrationsLoader:
    def __init__(self, migrations_dir: "Path", module_type: "ModuleTypes", module_name: "str | None" = None) -> "None":
        self._migrations_path = migrations_dir
        self._module_type = module_type
        self._module_name = module_name
        self._migrations_files = []
        self._load_migration_files()

    @property
    def has_initial_migration(self) -> "bool":
        return len([m for m in self._migrations_files if m.is_initial]) > 0

    @property
    def last_migration_number(self) -> "int":
        try:
            return self._migrations_files[-1].number
        except IndexError:
            return -1

    def __iter__(self) -> "Iterator[MigrationFile]":
        return iter(self._migrations_files)

    def _load_migration_files(self) -> "None":
        if not self._migrations_path.exists():
            return
        for file in self._migrations_path.iterdir():
            if not file.is_file():
                continue
            if file.suffix.lower() != ".py":
                continue
            number = int(file.stem.split("_", 1)[0])
            self._migrations_files.append(
                MigrationFile(path=file, type=self._module_type, module=self._module_name, number=number)
            )
        self._migrations_files.sort(key=lambda m: m.number)
'''

PLAIN_PLINDAR = '''
import importlib
from abc import ABC, abstractmethod
from pathlib import Path
from vaskor_models.schemas.manager import BuildSchemasManager
from vaskor_models.schemas.mixins.enrich_schemas_mixin import EnrichSchemasMixin
from vaskor.configs.constants import CORE_SCHEMAS_PATH, TYPE_SCHEMAS_PATH
from vaskor.configs.main import settings
from vaskor.migration.bemrith import ClassSchema, ModuleTypes


class BaseClassSchemaLoader(ABC):
    @abstractmethod
    def iter_app_schemas(self):
        pass


class JsonClassSchemaLoader(EnrichSchemasMixin, BaseClassSchemaLoader):
    def __init__(self, schemas_root_path, module_type=ModuleTypes.APP):
        self.schemas_root_path = schemas_root_path
        self.module_type = module_type

    def iter_app_schemas(self):
        for object_schema in self._enriched_user_schemas():
            yield ClassSchema(object_schema=object_schema, type=self.module_type)

    def _enriched_user_schemas(self):
        _, _core, _contrib, _enriched_user_schemas = self.enrich_configs(
            type_schemas=self._load_schemas(TYPE_SCHEMAS_PATH),
            core_schemas=self._load_schemas(CORE_SCHEMAS_PATH),
            contrib_schemas=self._load_contrib_schemas(),
            user_schemas=self._load_schemas(self.schemas_root_path),
        )
        return _enriched_user_schemas

    @staticmethod
    def _load_schemas(schemas_path):
        return list(BuildSchemasManager.load_schemas_from_path(schemas_path))

    def _load_contrib_schemas(self):
        result = []
        for contrib_path in settings.CONTRIBS:
            module_path, _ = contrib_path.rsplit(".", 1)
            models_path = Path(importlib.import_module(module_path).__file__).parent / "models"
            result.extend(self._load_schemas(models_path))
        return result
'''


def plain_module(name, source):
    module = types.ModuleType(f"plain_{name}")
    exec(compile(source, f"<plain {name}>", "exec"), module.__dict__)
    return module


def best_of(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def report(title, items, compiled, plain, repeat):
    c_best, c_med = best_of(compiled, repeat)
    p_best, p_med = best_of(plain, repeat)
    print(f"{title}")
    print(f"  compiled: {c_best / items * 1e6:8.3f} us/item (best of {repeat}; median {c_med / items * 1e6:.3f})")
    print(f"  plain   : {p_best / items * 1e6:8.3f} us/item (best of {repeat}; median {p_med / items * 1e6:.3f})")
    print(f"  ratio   : {p_best / c_best:5.2f}x")


def bench_migrations(root, plain):
    directory = root / "migrations"
    directory.mkdir()
    numbers = list(range(N_MIGRATIONS))
    random.Random(1).shuffle(numbers)
    for n in numbers:
        (directory / f"{n:05d}_migration_{n}.py").write_text("")

    def compiled_scan():
        loader = soldane.MigrationsLoader(directory, ModuleTypes.APP)
        assert loader.last_migration_number == N_MIGRATIONS - 1

    def plain_scan():
        loader = plain.MigrationsLoader(directory, ModuleTypes.APP)
        assert loader.last_migration_number == N_MIGRATIONS - 1

    report(f"MigrationsLoader: listing {N_MIGRATIONS} migration files (per file)", N_MIGRATIONS,
           compiled_scan, plain_scan, repeat=15)


def bench_schemas(root, plain):
    user = root / "schemas"
    user.mkdir()
    for i in range(N_SCHEMAS):
        schema = {"name": f"Class{i:04d}", "properties": {"title": {"type": "string"}}}
        (user / f"Class{i:04d}.json").write_text(json.dumps(schema))
    settings.CONTRIBS = []

    def run(module):
        def go():
            count = sum(1 for _ in module.JsonClassSchemaLoader(user).iter_app_schemas())
            assert count == N_SCHEMAS
        return go

    report(f"JsonClassSchemaLoader: {N_SCHEMAS} schemas from JSON files, host reading and enrichment included (per schema)",
           N_SCHEMAS, run(plindar), run(plain), repeat=7)

    # The loader's own work: the host's reading and enrichment replaced by
    # in-memory fakes, so that what remains is the generator, the calls and
    # the records it builds.
    schemas = [f"schema-{i}" for i in range(N_SCHEMAS)]

    class Manager:
        @staticmethod
        def load_schemas_from_path(path):
            return schemas if path == user else ()

    def enrich(self, *, type_schemas, core_schemas, contrib_schemas, user_schemas):
        return type_schemas, core_schemas, contrib_schemas, user_schemas

    saved = {}
    for module in (plindar, plain):
        saved[module] = module.BuildSchemasManager
        module.BuildSchemasManager = Manager
    plain.JsonClassSchemaLoader.enrich_configs = enrich
    compiled_cls = type("Loader", (plindar.JsonClassSchemaLoader,), {"enrich_configs": enrich})

    def compiled_own():
        assert sum(1 for _ in compiled_cls(user).iter_app_schemas()) == N_SCHEMAS

    def plain_own():
        assert sum(1 for _ in plain.JsonClassSchemaLoader(user).iter_app_schemas()) == N_SCHEMAS

    try:
        report(f"JsonClassSchemaLoader: iterating {N_SCHEMAS} schemas, host reading and enrichment faked (per schema)",
               N_SCHEMAS, compiled_own, plain_own, repeat=50)
    finally:
        for module, manager in saved.items():
            module.BuildSchemasManager = manager


def main():
    plain_soldane = plain_module("soldane", PLAIN_SOLDANE)
    plain_plindar = plain_module("plindar", PLAIN_PLINDAR)
    print(f"Python {sys.version.split()[0]}")
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        bench_migrations(root, plain_soldane)
        bench_schemas(root, plain_plindar)


if __name__ == "__main__":
    main()
