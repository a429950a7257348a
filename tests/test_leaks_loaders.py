"""Allocation checks for the migration-file loader and the schema loader.

Paths that list real directories or read real schema files run 10^4 times
(the file-system calls dominate); every other path runs 10^5 times.
"""

import sys
from pathlib import Path
from types import SimpleNamespace

import pytest

from leakcheck import assert_flat, swallow
from vaskor.configs.main import settings as host_settings
from vaskor.migration import plindar
from vaskor.migration.bemrith import ModuleTypes
from vaskor.migration.plindar import BaseClassSchemaLoader, JsonClassSchemaLoader
from vaskor.migration.soldane import MigrationsLoader

IO_RUNS = 10_000


@pytest.fixture
def migrations(tmp_path):
    good = tmp_path / "good"
    good.mkdir()
    for name in ("0001_a.py", "0000_init.py", "0002_b.PY", "notes.txt"):
        (good / name).write_text("")
    (good / "0003_dir.py").mkdir()
    bad = tmp_path / "bad"
    bad.mkdir()
    (bad / "__init__.py").write_text("")
    plain = tmp_path / "file.py"
    plain.write_text("")
    return SimpleNamespace(good=good, bad=bad, missing=tmp_path / "missing", file=plain)


def test_migrations_loader_io_paths(migrations):
    def scan():
        loader = MigrationsLoader(migrations.good, ModuleTypes.APP, "mod")
        assert loader.last_migration_number == 2

    assert_flat(scan, runs=IO_RUNS)
    assert_flat(swallow(lambda: MigrationsLoader(migrations.bad, ModuleTypes.APP), ValueError), runs=IO_RUNS)
    assert_flat(swallow(lambda: MigrationsLoader(migrations.file, ModuleTypes.APP), NotADirectoryError), runs=IO_RUNS)
    assert_flat(lambda: MigrationsLoader(migrations.missing, ModuleTypes.CORE), runs=IO_RUNS)


def test_migrations_loader_in_memory_paths(migrations):
    loader = MigrationsLoader(migrations.good, ModuleTypes.APP)
    empty = MigrationsLoader(migrations.missing, ModuleTypes.APP)
    odd = MigrationsLoader(migrations.missing, ModuleTypes.APP)
    odd._migrations_files = [SimpleNamespace(number="x")]

    def read():
        assert loader.has_initial_migration is True
        assert loader.last_migration_number == 2
        assert empty.last_migration_number == -1
        assert empty.has_initial_migration is False
        assert len(list(loader)) == 3

    assert_flat(read)
    assert_flat(swallow(lambda: odd.last_migration_number, TypeError))
    assert_flat(swallow(lambda: MigrationsLoader(str(migrations.good), ModuleTypes.APP), AttributeError))
    assert_flat(swallow(lambda: MigrationsLoader(migrations.good), TypeError))
    assert_flat(swallow(lambda: MigrationsLoader(migrations.good, 1, x=1), TypeError))


@pytest.fixture
def fakes(monkeypatch, tmp_path):
    site = tmp_path / "site"
    (site / "leak_contrib").mkdir(parents=True)
    (site / "leak_contrib" / "__init__.py").write_text("")
    (site / "leak_ns_contrib").mkdir()  # namespace package: its __file__ is None
    monkeypatch.syspath_prepend(str(site))
    state = SimpleNamespace(result=None)

    class Manager:
        @staticmethod
        def load_schemas_from_path(path):
            return ("a", "b")

    monkeypatch.setattr(plindar, "BuildSchemasManager", Manager)
    monkeypatch.setattr(plindar, "settings", SimpleNamespace(CONTRIBS=["leak_contrib.Config"]))

    def enrich(**kwargs):
        result = state.result
        return result() if callable(result) else result

    def loader():
        made = JsonClassSchemaLoader(Path("/user"))
        made.enrich_configs = enrich
        return made

    state.loader = loader
    yield state
    sys.modules.pop("leak_contrib", None)
    sys.modules.pop("leak_ns_contrib", None)


def test_schema_loader_paths(fakes):
    loader = fakes.loader()
    fakes.result = ([], [], [], ["s1", "s2"])

    def iterate():
        assert len(list(loader.iter_app_schemas())) == 2

    def partial():
        generator = loader.iter_app_schemas()
        next(generator)  # dropped while suspended

    def protocol():
        generator = loader.iter_app_schemas()
        try:
            generator.send(1)
        except TypeError:
            pass
        generator.send(None)
        try:
            generator.throw(KeyError("k"))
        except KeyError:
            pass
        generator.close()
        loader.iter_app_schemas()  # never started
        JsonClassSchemaLoader._load_schemas(Path("/p"))

    assert_flat(iterate)
    assert_flat(partial)
    assert_flat(protocol)
    assert_flat(lambda: JsonClassSchemaLoader(Path("/x"), module_type=ModuleTypes.CORE))
    assert_flat(lambda: BaseClassSchemaLoader.iter_app_schemas(loader))
    assert_flat(swallow(lambda: JsonClassSchemaLoader(), TypeError))


@pytest.mark.parametrize(
    "result, error",
    [
        (([], [], [], [], []), ValueError),
        (lambda: iter([[], []]), ValueError),
        (([], [], [], ()), TypeError),
        (([], [], [], None), TypeError),
        (lambda: 42, TypeError),
        (StopIteration, RuntimeError),
    ],
)
def test_schema_loader_failures(fakes, result, error):
    if result is StopIteration:
        def result():
            raise StopIteration("x")
    fakes.result = result
    loader = fakes.loader()
    assert_flat(swallow(lambda: next(loader.iter_app_schemas()), error))


def test_contrib_rule_failures(fakes, monkeypatch):
    fakes.result = ([], [], [], [])
    loader = fakes.loader()
    for contribs, error in [
        (["nodot"], ValueError),
        (["leak_ns_contrib.Config"], TypeError),
        (["no_such_leak_module.X"], ImportError),
    ]:
        monkeypatch.setattr(plindar, "settings", SimpleNamespace(CONTRIBS=contribs))
        assert_flat(swallow(lambda: next(loader.iter_app_schemas()), error), runs=IO_RUNS if error is ImportError else 100_000)


def test_schema_loader_real_files(tmp_path, monkeypatch):
    user = tmp_path / "schemas"
    user.mkdir()
    (user / "Book.json").write_text('{"name": "Book"}')
    monkeypatch.setattr(host_settings, "CONTRIBS", [])
    loader = JsonClassSchemaLoader(user)

    def iterate():
        assert [r.object_schema.name for r in loader.iter_app_schemas()] == ["Book"]

    assert_flat(iterate, runs=IO_RUNS)
