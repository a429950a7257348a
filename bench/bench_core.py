"""Compiled migration records, operations and executor against the same code
written in plain Python in this script.  Prints time per call and the speed-up
(plain time / compiled time; above 1 means the compiled side is faster)."""

import timeit
from pathlib import Path

from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor.migration.executors.base import BaseMigrationExecutor
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.migrations import CreateClass
from vaskor_utils.models.data_models.enums import BaseClasses
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes


# ---- plain Python equivalents -------------------------------------------------
class PyStateMigrationExecutor(BaseMigrationExecutor):
    def __init__(self, schemas, *, do_fetch_latest_version=True):
        self.schemas = schemas
        self.do_fetch_latest_version = do_fetch_latest_version
        super().__init__()

    def create_class(self, schemas, class_name: str, object_schema, schema_type) -> None:
        if type(class_name) is not str:
            raise TypeError("Argument 'class_name' has incorrect type")
        if schema_type == SchemaTypes.TYPE and class_name != BaseClasses.OBJECT:
            self.schemas.register_model_version(class_name=class_name, class_version="")
            return
        self.buffer_class_migration(class_name, object_schema, schema_type)

    def update_class(self, schemas, class_name: str, object_schema, schema_type) -> None:
        if type(class_name) is not str:
            raise TypeError("Argument 'class_name' has incorrect type")
        self.buffer_class_migration(class_name, object_schema, schema_type)


class PyCreateClass:
    forward_method_name = "create_class"

    def __init__(self, class_name: str, new_schema: dict, schema_type) -> None:
        if type(class_name) is not str or type(new_schema) is not dict:
            raise TypeError("Argument has incorrect type")
        self.forward_args = [class_name, ObjectSchema(**new_schema), schema_type]
        self.backward_args = [class_name, schema_type]

    def forward(self, executor) -> None:
        getattr(executor, self.forward_method_name)(executor.schemas, *self.forward_args)


class Registry:
    def register_model_version(self, **kwargs):
        pass


def bench(label, compiled, plain, number):
    # best of 5 runs, per call
    c = min(timeit.repeat(compiled, number=number, repeat=5)) / number
    p = min(timeit.repeat(plain, number=number, repeat=5)) / number
    print(f"{label:<44} compiled {c * 1e9:9.1f} ns   plain {p * 1e9:9.1f} ns   speed-up {p / c:5.2f}x")


def main():
    registry = Registry()
    schema = ObjectSchema(name="Book")
    exe = StateMigrationExecutor(registry)
    pexe = PyStateMigrationExecutor(registry)
    n = 200_000

    def reset():
        exe._buffer.clear()
        pexe._buffer.clear()

    bench("StateMigrationExecutor.update_class", lambda: exe.update_class(registry, "Book", schema, SchemaTypes.USER),
          lambda: pexe.update_class(registry, "Book", schema, SchemaTypes.USER), n)
    reset()
    bench("StateMigrationExecutor.create_class (TYPE)",
          lambda: exe.create_class(registry, "File", schema, SchemaTypes.TYPE),
          lambda: pexe.create_class(registry, "File", schema, SchemaTypes.TYPE), n)
    bench("StateMigrationExecutor(...)", lambda: StateMigrationExecutor(registry, do_fetch_latest_version=False),
          lambda: PyStateMigrationExecutor(registry, do_fetch_latest_version=False), n)
    bench("CreateClass(...)  (includes ObjectSchema)", lambda: CreateClass("Book", {"name": "Book"}, SchemaTypes.USER),
          lambda: PyCreateClass("Book", {"name": "Book"}, SchemaTypes.USER), n // 4)
    op, pop = CreateClass("Book", {"name": "Book"}, SchemaTypes.USER), PyCreateClass("Book", {"name": "Book"}, SchemaTypes.USER)
    reset()
    bench("CreateClass.forward (executor buffers)", lambda: op.forward(exe), lambda: pop.forward(pexe), n)
    reset()
    bench("MigrationFile(...).is_initial (data class)", lambda: MigrationFile(Path("a"), ModuleTypes.APP, 0).is_initial,
          lambda: MigrationFile(Path("a"), ModuleTypes.APP, 0).number == 0, n // 4)


if __name__ == "__main__":
    main()
