"""Every public path of the migration records, operations and executor, run
many times, leaves the interpreter's allocated blocks flat."""

from pathlib import Path
from types import SimpleNamespace

import pytest
from pydantic import ValidationError

from leakcheck import assert_flat, swallow
from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.migrations import CreateClass, DeleteClass, MigrateData, UpdateClass
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes

SCHEMA = {"name": "Book"}
USER = SchemaTypes.USER


class NullExecutor:
    schemas = "R"

    def create_class(self, *args):
        pass

    update_class = delete_class = forward_schema = create_class


class NullRegistry:
    stored = [SimpleNamespace(get_metadata=lambda: SimpleNamespace(address=SimpleNamespace(object_version="1")))]

    def register_model(self, **kwargs):
        pass

    register_model_version = register_model

    def compile_buffered_classes(self):
        pass

    def unregister_model(self, name):
        pass

    def get_model(self, name):
        registry = self

        class Query:
            def using(self, alias):
                return self

            def filter(self, **kw):
                return self

            def execute(self):
                return registry.stored

        return SimpleNamespace(objects=Query())


class Registering:
    def __call__(self, *args, **kwargs):
        pass


# Registries whose method is an attribute of their own: a function, and an
# object called through its class's __call__.
HELD = [SimpleNamespace(register_model_version=lambda **kwargs: None),
        SimpleNamespace(register_model_version=Registering())]

EXECUTOR = NullExecutor()
REGISTRY = NullRegistry()
OPS = [CreateClass("A", SCHEMA, USER), UpdateClass("A", SCHEMA, SCHEMA, USER), DeleteClass("A", SCHEMA, USER)]
DATA = MigrateData(MigrateData.noop, MigrateData.noop)
BOOK = ObjectSchema(name="Book", meta_class="Object")


def flushing_executor():
    executor = StateMigrationExecutor(REGISTRY)
    executor.create_class(REGISTRY, "Object", BOOK, SchemaTypes.TYPE)
    executor.create_class(REGISTRY, "Book", BOOK, USER)
    return executor


FLUSH = flushing_executor()
BAD_FLUSH = StateMigrationExecutor(REGISTRY)
BAD_FLUSH._buffer.append(("A", BOOK))

PATHS = {
    "record": lambda: MigrationFile(Path("a"), ModuleTypes.APP, 0).is_initial,
    "enum": lambda: ModuleTypes("CORE"),
    "create": lambda: CreateClass("A", SCHEMA, USER),
    "update": lambda: UpdateClass(class_name="A", old_schema=SCHEMA, new_schema=SCHEMA, schema_type=USER),
    "delete": lambda: DeleteClass("A", SCHEMA, USER),
    "run": lambda: [(op.forward(EXECUTOR), op.backward(EXECUTOR), op.forward_schema(EXECUTOR)) for op in OPS],
    "data": lambda: (DATA.forward(EXECUTOR), DATA.backward(EXECUTOR), DATA.forward_schema(None)),
    "executor": lambda: StateMigrationExecutor(REGISTRY, do_fetch_latest_version=False),
    "executor_calls": lambda: (
        FLUSH.create_class(REGISTRY, "File", BOOK, SchemaTypes.TYPE),
        FLUSH.delete_class(REGISTRY, "File", SchemaTypes.TYPE),
    ),
    "buffering": lambda: StateMigrationExecutor(REGISTRY).update_class(REGISTRY, "A", BOOK, USER),
    "held_methods": lambda: [StateMigrationExecutor(held).create_class(held, "File", BOOK, SchemaTypes.TYPE)
                             for held in HELD],
    "flush": FLUSH.flush_buffer,
    "type_error": swallow(lambda: CreateClass(b"A", SCHEMA, USER), TypeError),
    "binding_error": swallow(lambda: CreateClass("A", SCHEMA, USER, colour=1), TypeError),
    "count_error": swallow(lambda: StateMigrationExecutor(1, 2), TypeError),
    "noargs_error": swallow(lambda: FLUSH.flush_buffer(1), TypeError),
    "invalid_schema": swallow(lambda: CreateClass("A", {}, USER), ValidationError),
    "invalid_field": swallow(lambda: CreateClass("A", {"name": 1}, USER), ValidationError),
    "invalid_keys": swallow(lambda: CreateClass("A", {"name": "A", 1: "x"}, USER), TypeError),
    "unpack_error": swallow(BAD_FLUSH.flush_buffer, ValueError),
    "attribute_error": swallow(lambda: OPS[0].forward(None), AttributeError),
}


@pytest.mark.parametrize("name", list(PATHS))
def test_path_does_not_leak(name):
    assert_flat(PATHS[name], runs=100_000)


def test_the_check_sees_a_leak():
    kept = []
    with pytest.raises(AssertionError):
        assert_flat(lambda: kept.append(object()), runs=10_000)


def test_the_check_allows_a_cache_filled_once():
    cache = []

    def fill():
        if len(cache) < 1500:
            cache.append(object())

    assert_flat(fill, runs=10_000)
    assert len(cache) == 1500
