"""Hostile collaborators: hooks that rebind, replace or read the modules'
state while a method runs give correct results or Python exceptions, never
a crash."""

import gc
import types
from pathlib import Path

import pytest

from vaskor.configs.main import settings
from vaskor.migration import migrations, orvenin, plindar, quarnel, soldane
from vaskor.migration.bemrith import MigrateOperation, ModuleTypes, OperationTypes
from vaskor.migration.executors import drovane
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.migrations import DeleteClass, UpdateClass
from vaskor.migration.orvenin import FileMigrationWriter
from vaskor.migration.plindar import JsonClassSchemaLoader
from vaskor.migration.soldane import MigrationsLoader
from vaskor_utils.models.enums import SchemaTypes


def walk_containers():
    """What a host's memory profiler does: read every item of every list the collector tracks."""
    for obj in gc.get_objects():
        if type(obj) is list:
            for item in obj:
                pass


class Recorder:
    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        return lambda *args, **kwargs: self.calls.append((name, args, kwargs))


def test_store_columns_are_never_seen_half_built(monkeypatch):
    made = []

    class Glue(types.SimpleNamespace):
        def __getattr__(self, name):
            def make(**fields):
                walk_containers()
                made.append((name, fields))
                return name

            return make

    monkeypatch.setattr(quarnel, "glue", Glue())
    monkeypatch.setattr(quarnel, "TableSchemasManager", Recorder)
    quarnel.FileMigrationStore()
    assert [f["name"] for kind, f in made if kind == "PropertySchema"][2:] == [
        "number", "migration_name", "module_type", "module_name", "applied_at"]
    assert [f["properties"] for kind, f in made if kind == "Schema"] == [["PropertySchema"] * 7]


def test_a_finalizer_rebinding_the_global_being_looked_up(monkeypatch):
    # The first value is released when the host rebinds the global; its
    # finalizer binds a third one, which the next lookup must find.
    class Types:
        TYPE = "TYPE"

    class Dying(Types):
        def __del__(self):
            drovane.SchemaTypes = Types()

    registry = Recorder()
    executor = StateMigrationExecutor(registry)
    monkeypatch.setattr(drovane, "SchemaTypes", Dying())
    executor.create_class(registry, "Book", None, "TYPE")
    drovane.SchemaTypes = Types()
    executor.create_class(registry, "Page", None, "TYPE")
    assert type(drovane.SchemaTypes) is Types and not isinstance(drovane.SchemaTypes, Dying)
    assert registry.calls == [("register_model_version", (), {"class_name": n, "class_version": ""})
                              for n in ("Book", "Page")]


def test_a_hook_replacing_every_global_mid_call(monkeypatch):
    # The operation type's hash replaces all of the writer's globals while the
    # operation is looked up in the name map; `json` is looked up after it.
    loaded = []
    fake_json = types.SimpleNamespace(loads=lambda text: loaded.append(text) or {"from": "new json"})
    namespace = vars(orvenin)

    class Type(str):
        def __hash__(self):
            for name in [n for n in namespace if not n.startswith("__")]:
                monkeypatch.setitem(namespace, name, fake_json if name == "json" else object())
            return str.__hash__(self)

    schema = types.SimpleNamespace(model_dump_json=lambda **options: '{"a": 1}')
    operation = MigrateOperation(Type(OperationTypes.CREATE_CLASS.value), "A", SchemaTypes.USER, None, schema)
    text = FileMigrationWriter.render_operation(operation)
    assert loaded == ['{"a": 1}']
    assert text == "migrations.CreateClass(schema_type=SchemaTypes.USER, class_name=\"A\", new_schema={'from': 'new json'})"


def test_operations_emptied_while_rendering(monkeypatch):
    operations = [object(), object(), object()]

    class Writer(FileMigrationWriter):
        @classmethod
        def render_operation(cls, operation):
            operations.clear()
            return "op"

    monkeypatch.setattr(Writer, "template_path", types.SimpleNamespace(read_text=lambda: "[{{operations}}]"))
    assert Writer.render(operations) == "[op,]"


def test_a_truth_hook_replacing_the_record_type(monkeypatch, tmp_path):
    (tmp_path / "0001_a.py").write_text("")

    class Answer:
        def __bool__(self):
            monkeypatch.setattr(soldane, "MigrationFile", lambda **fields: types.SimpleNamespace(replaced=True, **fields))
            return True

    class Directory(type(tmp_path)):
        def exists(self):
            return Answer()

    loader = MigrationsLoader(Directory(tmp_path), ModuleTypes.APP)
    assert [(r.replaced, r.number) for r in loader] == [(True, 1)]


def test_row_keys_that_empty_their_row():
    class Key(str):
        def __eq__(self, other):
            row.clear()
            return str.__eq__(self, other)

        __hash__ = str.__hash__

    row = {Key(k): v for k, v in {"module_name": None, "number": 1, "migration_name": "a.py", "module_type": "APP",
                                 "applied_at": None, "_metadata": {"address": {}}}.items()}

    class Operations:
        def query_lakehouse(self, statement):
            return types.SimpleNamespace(success=True, data=[types.SimpleNamespace(data=row)])

    store = quarnel.FileMigrationStore()
    store._operation_manager = Operations()
    with pytest.raises(KeyError):
        store.fetch_migrations()


@pytest.mark.parametrize("builtins", [{}, {"str": bytes, "int": float, "Path": None}], ids=["empty", "other"])
def test_called_under_other_builtins_then_globals_rebound(builtins, monkeypatch, tmp_path):
    # The modules' builtins are their own: a first call from code run under
    # other builtins neither changes the result nor leaves anything behind
    # that a later call (after the globals changed) could trip on.
    (tmp_path / "0002_b.py").write_text("")
    monkeypatch.setattr(settings, "CONTRIBS", ["json.Config"])
    registry = Recorder()
    calls = {
        "soldane": lambda: [m.number for m in MigrationsLoader(tmp_path, ModuleTypes.APP)],
        "orvenin": lambda: FileMigrationWriter.render_operation(
            MigrateOperation(OperationTypes.DELETE_CLASS, "A", SchemaTypes.USER)),
        "reformat": lambda: FileMigrationWriter.reformat("x=[1,\n2]"),
        "update": lambda: UpdateClass("A", {"name": "A"}, {"name": "B"}, SchemaTypes.USER).backward_args,
        "delete": lambda: DeleteClass("A", {"name": "A"}, SchemaTypes.USER).backward_args,
        "executor": lambda: (StateMigrationExecutor(registry).create_class(registry, "A", None, SchemaTypes.TYPE),
                             registry.calls[-1]),
        "contrib": lambda: JsonClassSchemaLoader(tmp_path)._load_contrib_schemas(),
        "store": lambda: type(quarnel.FileMigrationStore()).__name__,
    }
    expected = {name: call() for name, call in calls.items()}
    for name, call in calls.items():
        namespace = {"__builtins__": builtins, "call": call, "out": {}}
        exec("out['result'] = call()", namespace)
        assert namespace["out"]["result"] == expected[name]
    del namespace
    gc.collect()
    for module in (soldane, orvenin, migrations, drovane, plindar, quarnel):
        monkeypatch.setattr(module, "rebound", Path("x"), raising=False)
    assert {name: call() for name, call in calls.items()} == expected
