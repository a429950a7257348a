"""Migration records (bemrith), operations (migrations) and the state executor
(executors.drovane): plain Python, the same compiled by Cython, ours.

    python3 bench/bench_core.py [-k REGEX] [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Scenario as S  # noqa: E402
from harness import Table, main  # noqa: E402


# ---------------------------------------------------------------- host-side fakes (the same on every side)


class NoopExecutor:
    """An executor whose methods do nothing: what is left is the operation's own work."""

    def __init__(self):
        self.schemas = object()

    def create_class(self, schemas, class_name, object_schema, schema_type):
        pass

    def update_class(self, schemas, class_name, object_schema, schema_type):
        pass

    def delete_class(self, schemas, class_name, schema_type):
        pass

    def forward_schema(self, schemas, class_name, *rest):
        pass


class Stored:
    def __init__(self, version):
        self.address = self
        self.object_version = version

    def get_metadata(self):
        return self


class Query:
    """The model query of a registry without a database: answers `stored` for every class."""

    def __init__(self, stored):
        self.stored = stored

    def using(self, alias):
        return self

    def filter(self, **lookups):
        return self

    def execute(self):
        return self.stored


class Model:
    def __init__(self, stored):
        self.objects = Query(stored)


class NoopRegistry:
    """A class registry whose methods do nothing; get_model answers a model with `stored` objects."""

    def __init__(self, stored=()):
        self.model = Model([Stored(v) for v in stored])

    def register_model(self, *, class_name, object_schema, schema_type):
        pass

    def register_model_version(self, *, class_name, class_version):
        pass

    def compile_buffered_classes(self):
        pass

    def get_model(self, name):
        return self.model

    def unregister_model(self, class_name):
        pass


class PlainRegistry(NoopRegistry):
    """The same, its methods taking their arguments by position or by keyword."""

    def register_model(self, class_name, object_schema, schema_type):
        pass

    def register_model_version(self, class_name, class_version):
        pass


def forward(schemas):
    pass


def backward(schemas):
    pass


class SubDict(dict):
    pass


# ---------------------------------------------------------------- bemrith


def bemrith_env(side):
    b = side.load("migration.bemrith")
    from vaskor_utils.models.data_models.schema import ObjectSchema
    from vaskor_utils.models.enums import SchemaTypes

    path = Path("/app/migrations/0001_add_book.py")
    return {
        "b": b,
        "MigrationFile": b.MigrationFile,
        "ModuleTypes": b.ModuleTypes,
        "MigrateOperation": b.MigrateOperation,
        "ClassSchema": b.ClassSchema,
        "CREATE_CLASS": b.OperationTypes.CREATE_CLASS,
        "APP": b.ModuleTypes.APP,
        "USER": SchemaTypes.USER,
        "path": path,
        "schema": ObjectSchema(name="Book"),
        "first": b.MigrationFile(path, b.ModuleTypes.APP, 0),
        "second": b.MigrationFile(path, b.ModuleTypes.APP, 1),
        "second_again": b.MigrationFile(path, b.ModuleTypes.APP, 1),
    }


BEMRITH = Table("bemrith: records and enumerations", bemrith_env, [
    S("MigrationFile(path, type, number)", "MigrationFile(path, APP, 1)"),
    S("MigrationFile(...) with all six fields by keyword",
      "MigrationFile(path=path, type=APP, number=1, module='m', applied_at=1.0, stored_address=None)"),
    S("MigrationFile.is_initial (number 0)", "first.is_initial"),
    S("MigrationFile.is_initial (number 1)", "second.is_initial"),
    S("MigrationFile == MigrationFile (all fields equal)", "second == second_again"),
    S("ModuleTypes('CONTRIB')", "ModuleTypes('CONTRIB')"),
    S("MigrateOperation(type, class_name, schema_type)", "MigrateOperation(CREATE_CLASS, 'Book', USER)"),
    S("ClassSchema(object_schema=..., type=...)", "ClassSchema(object_schema=schema, type=APP)"),
    S("fails: is_initial assigned (AttributeError)",
      "try:\n    first.is_initial = True\nexcept AttributeError:\n    pass"),
])


# ---------------------------------------------------------------- migrations


def migrations_env(side):
    m = side.load("migration.migrations")
    d = side.load("migration.executors.drovane")
    from vaskor_utils.models.enums import SchemaTypes

    schema = {"name": "Book", "meta_class": "Object"}
    return {
        "m": m,
        "CreateClass": m.CreateClass,
        "UpdateClass": m.UpdateClass,
        "DeleteClass": m.DeleteClass,
        "MigrateData": m.MigrateData,
        "Migration": m.Migration,
        "Operation": m.Operation,
        "USER": SchemaTypes.USER,
        "schema": schema,
        "old": {"name": "Book"},
        "sub": SubDict(schema),
        "forward": forward,
        "backward": backward,
        "exe": NoopExecutor(),
        "state": d.StateMigrationExecutor(NoopRegistry()),
        "create": m.CreateClass("Book", schema, SchemaTypes.USER),
        "update": m.UpdateClass("Book", {"name": "Book"}, schema, SchemaTypes.USER),
        "delete": m.DeleteClass("Book", schema, SchemaTypes.USER),
        "data": m.MigrateData(forward, backward),
    }


def _run(op, label):
    return [
        S(f"{label}.forward(executor)", f"{op}.forward(exe)"),
        S(f"{label}.backward(executor)", f"{op}.backward(exe)"),
        S(f"{label}.forward_schema(executor)", f"{op}.forward_schema(exe)"),
    ]


MIGRATIONS = Table("migrations: operations (no-op executor unless said)", migrations_env, [
    S("CreateClass(class_name, new_schema, schema_type)", "CreateClass('Book', schema, USER)"),
    S("CreateClass(...) by keyword, as migration files call it",
      "CreateClass(schema_type=USER, class_name='Book', new_schema=schema)"),
    S("UpdateClass(class_name, old_schema, new_schema, schema_type)", "UpdateClass('Book', old, schema, USER)"),
    S("UpdateClass(...) by keyword, as migration files call it",
      "UpdateClass(schema_type=USER, class_name='Book', old_schema=old, new_schema=schema)"),
    S("DeleteClass(class_name, old_schema, schema_type)", "DeleteClass('Book', schema, USER)"),
    S("MigrateData(forward_migration=..., backward_migration=...)",
      "MigrateData(forward_migration=forward, backward_migration=backward)"),
    S("Migration()", "Migration()"),
    *_run("create", "CreateClass"),
    *_run("update", "UpdateClass"),
    *_run("delete", "DeleteClass"),
    S("CreateClass.forward(StateMigrationExecutor) (buffers)", "create.forward(state)",
      setup="state._buffer.clear()"),
    S("MigrateData.forward(executor)", "data.forward(exe)"),
    S("MigrateData.backward(executor)", "data.backward(exe)"),
    S("MigrateData.forward_schema(executor)", "data.forward_schema(exe)"),
    S("MigrateData.noop(None)", "MigrateData.noop(None)"),
    S("fails: CreateClass(1, ...) (exact-type TypeError)",
      "try:\n    CreateClass(1, schema, USER)\nexcept TypeError:\n    pass"),
    S("fails: CreateClass('Book', <dict subclass>, ...) (exact-type TypeError)",
      "try:\n    CreateClass('Book', sub, USER)\nexcept TypeError:\n    pass"),
    S("fails: CreateClass() (binding TypeError)", "try:\n    CreateClass()\nexcept TypeError:\n    pass"),
    S("fails: UpdateClass(..., extra=1) (binding TypeError)",
      "try:\n    UpdateClass('Book', old, schema, USER, extra=1)\nexcept TypeError:\n    pass"),
    S("fails: Operation() (abstract class TypeError)", "try:\n    Operation()\nexcept TypeError:\n    pass"),
])


# ---------------------------------------------------------------- drovane


def drovane_env(side):
    d = side.load("migration.executors.drovane")
    from vaskor_utils.models.data_models.schema import ObjectSchema
    from vaskor_utils.models.enums import SchemaTypes

    Executor = d.StateMigrationExecutor
    registry = NoopRegistry()
    schema = ObjectSchema(name="Book", meta_class="Object")

    def filled(n, stored=(), registry=NoopRegistry, **kw):
        exe = Executor(registry(stored), **kw)
        for i in range(n):
            exe.buffer_class_migration(f"Class{i}", schema, SchemaTypes.USER)
        return exe

    return {
        "Executor": Executor,
        "registry": registry,
        "schema": schema,
        "TYPE": SchemaTypes.TYPE,
        "USER": SchemaTypes.USER,
        "exe": Executor(registry),
        "empty": Executor(registry),
        "flush_1000": filled(1000),
        "flush_1000_no_fetch": filled(1000, do_fetch_latest_version=False),
        "flush_1000_plain_no_fetch": filled(1000, registry=PlainRegistry, do_fetch_latest_version=False),
        "flush_100_versions": filled(100, ("v1", "v2", "v3")),
    }


DROVANE = Table("executors.drovane: state executor (no-op registry and model query)", drovane_env, [
    S("StateMigrationExecutor(schemas)", "Executor(registry)"),
    S("StateMigrationExecutor(schemas, do_fetch_latest_version=False)",
      "Executor(registry, do_fetch_latest_version=False)"),
    S("create_class(..., TYPE) (registers the empty version)", "exe.create_class(registry, 'File', schema, TYPE)"),
    S("create_class(..., 'Object', TYPE) (buffers)", "exe.create_class(registry, 'Object', schema, TYPE)",
      setup="exe._buffer.clear()"),
    S("create_class(..., USER) (buffers)", "exe.create_class(registry, 'Book', schema, USER)",
      setup="exe._buffer.clear()"),
    S("update_class(...) (buffers)", "exe.update_class(registry, 'Book', schema, USER)",
      setup="exe._buffer.clear()"),
    S("delete_class(...)", "exe.delete_class(registry, 'Book', USER)"),
    S("flush_buffer() of an empty buffer", "empty.flush_buffer()"),
    S("flush_buffer() over 1,000 entries (no stored versions)", "flush_1000.flush_buffer()"),
    S("flush_buffer() over 1,000 entries, do_fetch_latest_version False", "flush_1000_no_fetch.flush_buffer()"),
    S("flush_buffer() over 1,000 entries, do_fetch_latest_version False, registry methods by position or keyword",
      "flush_1000_plain_no_fetch.flush_buffer()"),
    S("flush_buffer() over 100 entries with 3 stored versions each", "flush_100_versions.flush_buffer()"),
    S("fails: create_class(..., 1, ...) (exact-type TypeError)",
      "try:\n    exe.create_class(registry, 1, schema, USER)\nexcept TypeError:\n    pass"),
    S("fails: create_class(registry, 'Book') (binding TypeError)",
      "try:\n    exe.create_class(registry, 'Book')\nexcept TypeError:\n    pass"),
    S("fails: StateMigrationExecutor(schemas, True) (keyword-only flag)",
      "try:\n    Executor(registry, True)\nexcept TypeError:\n    pass"),
    S("fails: flush_buffer(1) (binding TypeError)", "try:\n    empty.flush_buffer(1)\nexcept TypeError:\n    pass"),
])

TABLES = [BEMRITH, MIGRATIONS, DROVANE]

if __name__ == "__main__":
    main(TABLES, __file__)
