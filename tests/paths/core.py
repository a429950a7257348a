"""The migration records (bemrith), operations (migrations) and the state executor (executors.drovane)."""

from pathlib import Path
from types import SimpleNamespace

from paths import calls, path
from vaskor.migration.bemrith import MigrationDirection, MigrationFile, ModuleTypes
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.migrations import CreateClass, DeleteClass, MigrateData, Operation, UpdateClass
from vaskor_utils.models.enums import SchemaTypes

USER = SchemaTypes.USER


class NullExecutor:
    schemas = "R"

    def create_class(self, *args):
        pass

    update_class = delete_class = forward_schema = create_class


class NullRegistry:
    def __init__(self, stored=()):
        self.stored = list(stored)

    def register_model(self, **kwargs):
        pass

    register_model_version = register_model

    def compile_buffered_classes(self):
        pass

    def unregister_model(self, name):
        pass

    def get_model(self, name):
        stored = self.stored

        class Query:
            def using(self, alias):
                return self

            def filter(self, **lookups):
                return self

            def execute(self):
                return stored

        return SimpleNamespace(objects=Query())


class Registering:
    def __call__(self, *args, **kwargs):
        pass


# ---------------------------------------------------------------- records

BEMRITH = "vaskor.migration.bemrith"

calls(
    BEMRITH,
    ("record_is_initial", lambda: MigrationFile(Path("a"), ModuleTypes.APP, 0).is_initial),
    ("is_initial_binding_error", lambda: MigrationFile.is_initial.fget(), {"raises": TypeError}),
    ("text_enum", lambda: ModuleTypes("CORE")),
    ("text_enum_unknown", lambda: MigrationDirection("FORWARD"), {"raises": ValueError}),
)


@path(BEMRITH)
def is_initial_of_a_text(w):
    record = MigrationFile(Path("a"), ModuleTypes.APP, "0")
    return lambda: record.is_initial


# ---------------------------------------------------------------- operations

MIGRATIONS = "vaskor.migration.migrations"
SCHEMA = {"name": "A"}

calls(
    MIGRATIONS,
    ("create", lambda: CreateClass("A", SCHEMA, USER), {"foreign": True}),
    ("update_by_keyword", lambda: UpdateClass(class_name="A", old_schema=SCHEMA, new_schema=SCHEMA, schema_type=USER),
     {"foreign": True}),
    ("delete", lambda: DeleteClass("A", SCHEMA, USER), {"foreign": True}),
    ("invalid_schema", lambda: CreateClass("A", {"invalid": 1}, None), {"foreign": True, "raises": ValueError}),
    ("schema_without_a_name", lambda: CreateClass("A", {}, USER), {"foreign": True, "raises": ValueError}),
    ("schema_field_of_a_wrong_type", lambda: CreateClass("A", {"name": 1}, USER),
     {"foreign": True, "raises": ValueError}),
    ("schema_keys_not_texts", lambda: CreateClass("A", {"name": "A", 1: "x"}, USER),
     {"foreign": True, "raises": TypeError}),
    ("class_name_not_a_text", lambda: CreateClass(b"A", SCHEMA, USER), {"raises": TypeError}),
    ("exact_type_refused", lambda: UpdateClass("A", {}, None, None), {"raises": TypeError}),
    ("unexpected_keyword", lambda: CreateClass("A", {}, None, colour=1), {"raises": TypeError}),
    ("multiple_values", lambda: DeleteClass("A", {}, None, class_name="B"), {"raises": TypeError}),
    ("too_few_positional", lambda: MigrateData(None), {"raises": TypeError}),
    ("abstract_bodies_through_super", lambda: (Operation.forward(None, None), Operation.backward(None, None))),
)


@path(MIGRATIONS)
def run_schema_operations(w):
    ops = [cls.__new__(cls) for cls in (CreateClass, UpdateClass, DeleteClass)]
    for op in ops:
        op.forward_args, op.backward_args = ["A", w.schema(name="A"), "USER"], ("A", "USER")
    executor = NullExecutor()
    return lambda: [(op.forward(executor), op.backward(executor), op.forward_schema(executor)) for op in ops]


@path(MIGRATIONS)
def run_data_migration(w):
    data = MigrateData(MigrateData.noop, MigrateData.noop)
    executor = NullExecutor()
    return lambda: (data.forward(executor), data.backward(executor), data.forward_schema(None))


@path(MIGRATIONS, raises=AttributeError)
def executor_without_schemas(w):
    data = MigrateData(MigrateData.noop, MigrateData.noop)
    return lambda: data.forward(None)


@path(MIGRATIONS, raises=AttributeError)
def operation_without_an_executor(w):
    op = CreateClass("A", SCHEMA, USER)
    return lambda: op.forward(None)


@path(MIGRATIONS, raises=TypeError)
def method_name_not_a_text(w):
    op = CreateClass.__new__(CreateClass)
    op.forward_method_name, op.forward_args = 5, []
    executor = NullExecutor()
    return lambda: op.forward(executor)


# ---------------------------------------------------------------- executor

DROVANE = "vaskor.migration.executors.drovane"


def flushing_executor(w, stored=1, fetch=True):
    versions = [SimpleNamespace(get_metadata=lambda: SimpleNamespace(address=SimpleNamespace(object_version="1")))]
    registry = NullRegistry(versions * stored)
    executor = StateMigrationExecutor(registry, do_fetch_latest_version=fetch)
    book = w.schema(name="Book", meta_class="Object")
    executor.create_class(registry, "Object", book, SchemaTypes.TYPE)
    executor.create_class(registry, "Book", book, USER)
    executor.update_class(registry, "Author", book, USER)
    return executor


calls(DROVANE, ("keyword_only_given_by_position", lambda: StateMigrationExecutor(None, False), {"raises": TypeError}))


@path(DROVANE)
def construct(w):
    registry = NullRegistry()
    return lambda: StateMigrationExecutor(registry, do_fetch_latest_version=False)


@path(DROVANE)
def create_update_delete(w):
    executor = flushing_executor(w)
    registry, book = executor.schemas, w.schema(name="Book")

    def run():
        executor.create_class(registry, "File", book, SchemaTypes.TYPE)
        executor.delete_class(registry, "File", SchemaTypes.TYPE)

    return run


@path(DROVANE)
def buffer_into_a_new_executor(w):
    registry, book = NullRegistry(), w.schema(name="Book")
    return lambda: StateMigrationExecutor(registry).update_class(registry, "A", book, USER)


@path(DROVANE)
def methods_held_by_the_registry(w):
    # registries whose method is an attribute of their own: a function, and an
    # object called through its class's __call__
    held = [SimpleNamespace(register_model_version=lambda **kwargs: None),
            SimpleNamespace(register_model_version=Registering())]
    book = w.schema(name="Book")
    return lambda: [StateMigrationExecutor(r).create_class(r, "File", book, SchemaTypes.TYPE) for r in held]


@path(DROVANE)
def flush(w):
    return flushing_executor(w, stored=3).flush_buffer


@path(DROVANE)
def flush_without_fetching(w):
    return flushing_executor(w, fetch=False).flush_buffer


@path(DROVANE, raises=ValueError)
def flush_short_entry(w):
    executor = flushing_executor(w)
    executor._buffer.append(("A", w.schema(name="A")))
    return executor.flush_buffer


@path(DROVANE, raises=ValueError)
def flush_long_entry_of_an_iterator(w):
    executor = flushing_executor(w)
    executor._buffer.append(None)

    def run():
        executor._buffer[-1] = iter(["A", None, None, None])
        executor.flush_buffer()

    return run


@path(DROVANE, raises=TypeError)
def class_name_not_a_text(w):
    executor = StateMigrationExecutor(NullRegistry())
    return lambda: executor.delete_class(None, b"A", None)


@path(DROVANE, raises=TypeError)
def no_arguments_refused(w):
    executor = flushing_executor(w)
    return lambda: executor.flush_buffer(1)
