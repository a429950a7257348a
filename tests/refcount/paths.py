"""Every public path of the compiled modules, one row each.

A row is a module, a name and a maker: ``make(w)`` does the setup (outside
the measured loop) and returns the callable that runs the path once.  A path
marked ``raises`` must fail with that error; the error is part of the path.
A path marked ``foreign`` goes through an extension built for the release
interpreter (pydantic-core, black), whose reference counting the debug
interpreter cannot see: it is judged by allocated blocks, then run again in
the fake world ``w.fake``, where ``FAKES`` replaces those collaborators (module
globals or class attributes) with small pure-Python ones, and judged by
references too.  A module joins by adding its rows (and its fakes).
"""

from __future__ import annotations

import json
from dataclasses import dataclass
from pathlib import Path
from types import SimpleNamespace
from typing import Callable


@dataclass(frozen=True)
class Row:
    module: str
    name: str
    make: Callable
    foreign: bool = False
    raises: type | tuple | None = None
    scale: float = 1.0  # a slow path (a formatter run, a file written) runs scale * K times
    warmup: int = 0  # warm-up runs, when the host's caches need more than K / 2 to settle


ROWS: list[Row] = []


def path(module, *, foreign=False, raises=None, scale=1.0, warmup=0):
    def add(make):
        ROWS.append(Row(module, make.__name__, make, foreign, raises, scale, warmup))
        return make

    return add


class World:
    """What a path is set up with: the real collaborators, or the fakes."""

    def __init__(self, fake, tmp):
        self.fake, self.tmp = fake, tmp

    def schema(self, **fields):
        from vaskor_utils.models.data_models.schema import ObjectSchema

        return FakeModel(**fields) if self.fake else ObjectSchema(**fields)

    def address(self, **fields):
        from vaskor_utils.models.data_models.address import Address

        return FakeModel(**fields) if self.fake else Address(**fields)


# ---------------------------------------------------------------- fakes


class FakeModel:
    """Keyword fields, copies and dumps, like the schema library's models."""

    def __init__(self, **fields):
        if "invalid" in fields:
            raise ValueError("invalid field")
        self.__dict__.update(fields)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return None

    def model_copy(self, update=None, deep=False):
        copy = FakeModel(**self.__dict__)
        copy.__dict__.update(update or {})
        return copy

    def model_dump(self):
        return dict(self.__dict__)

    def model_dump_json(self, **options):
        return json.dumps(self.__dict__, default=lambda o: o.__dict__)

    @staticmethod
    def model_validate_json(text):
        return FakeModel(**json.loads(text))


class FakeTransactions:
    transaction_object = SimpleNamespace(address=FakeModel(class_name="Transaction", object_id="t"))
    transaction_id = "t"

    def get_root_transaction_id(self):
        return "t"


class FakeSchemasManager:
    @staticmethod
    def load_schemas_from_path(path):
        return [FakeModel(name="Book"), FakeModel(name="Author", meta_class="Object")]


FAKE_BLACK = SimpleNamespace(
    format_str=lambda content, mode: content,
    FileMode=lambda **options: options,
    TargetVersion=SimpleNamespace(PY310="py310"),
)

FAKES = {
    "vaskor.migration.migrations": {"ObjectSchema": lambda w: FakeModel},
    "vaskor.migration.plindar": {"BuildSchemasManager": lambda w: FakeSchemasManager},
    "vaskor.migration.orvenin": {"black": lambda w: FAKE_BLACK},
    "vaskor.migration.quarnel": {
        "Address": lambda w: FakeModel,
        "Metadata": lambda w: FakeModel,
        "Reference": lambda w: FakeModel,
        "ReferenceData": lambda w: FakeModel,
        "VaskorTransactionManager": lambda w: FakeTransactions,
        "FileMigrationStore.migration_address": lambda w: FakeModel(class_name="Migration", class_version=None),
    },
}


class NullExecutor:
    schemas = "R"

    def create_class(self, *args):
        pass

    update_class = delete_class = forward_schema = create_class


class NullRegistry:
    def __init__(self, stored):
        self.stored = stored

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


# ---------------------------------------------------------------- records


BEMRITH = "vaskor.migration.bemrith"


@path(BEMRITH)
def record_is_initial(w):
    from vaskor.migration.bemrith import MigrationFile, ModuleTypes

    return lambda: MigrationFile(Path("a"), ModuleTypes.APP, 0).is_initial


@path(BEMRITH)
def is_initial_of_a_text(w):
    from vaskor.migration.bemrith import MigrationFile, ModuleTypes

    record = MigrationFile(Path("a"), ModuleTypes.APP, "0")
    return lambda: record.is_initial


@path(BEMRITH, raises=TypeError)
def is_initial_binding_error(w):
    from vaskor.migration.bemrith import MigrationFile

    return lambda: MigrationFile.is_initial.fget()


@path(BEMRITH)
def text_enum(w):
    from vaskor.migration.bemrith import ModuleTypes

    return lambda: ModuleTypes("CORE")


@path(BEMRITH, raises=ValueError)
def text_enum_unknown(w):
    from vaskor.migration.bemrith import MigrationDirection

    return lambda: MigrationDirection("FORWARD")


# ---------------------------------------------------------------- operations

MIGRATIONS = "vaskor.migration.migrations"


@path(MIGRATIONS, foreign=True)
def create(w):
    from vaskor.migration.migrations import CreateClass
    from vaskor_utils.models.enums import SchemaTypes

    return lambda: CreateClass("A", {"name": "A"}, SchemaTypes.USER)


@path(MIGRATIONS, foreign=True)
def update_by_keyword(w):
    from vaskor.migration.migrations import UpdateClass
    from vaskor_utils.models.enums import SchemaTypes

    schema = {"name": "A"}
    return lambda: UpdateClass(class_name="A", old_schema=schema, new_schema=schema, schema_type=SchemaTypes.USER)


@path(MIGRATIONS, foreign=True)
def delete(w):
    from vaskor.migration.migrations import DeleteClass
    from vaskor_utils.models.enums import SchemaTypes

    return lambda: DeleteClass("A", {"name": "A"}, SchemaTypes.USER)


@path(MIGRATIONS, foreign=True, raises=ValueError)
def invalid_schema(w):
    from vaskor.migration.migrations import CreateClass

    return lambda: CreateClass("A", {"invalid": 1}, None)


@path(MIGRATIONS, raises=TypeError)
def exact_type_refused(w):
    from vaskor.migration.migrations import UpdateClass

    return lambda: UpdateClass("A", {}, None, None)


@path(MIGRATIONS, raises=TypeError)
def unexpected_keyword(w):
    from vaskor.migration.migrations import CreateClass

    return lambda: CreateClass("A", {}, None, colour=1)


@path(MIGRATIONS, raises=TypeError)
def multiple_values(w):
    from vaskor.migration.migrations import DeleteClass

    return lambda: DeleteClass("A", {}, None, class_name="B")


@path(MIGRATIONS, raises=TypeError)
def too_few_positional(w):
    from vaskor.migration.migrations import MigrateData

    return lambda: MigrateData(None)


@path(MIGRATIONS)
def run_schema_operations(w):
    from vaskor.migration.migrations import CreateClass, DeleteClass, UpdateClass

    ops = [cls.__new__(cls) for cls in (CreateClass, UpdateClass, DeleteClass)]
    for op in ops:
        op.forward_args, op.backward_args = ["A", w.schema(name="A"), "USER"], ("A", "USER")
    executor = NullExecutor()
    return lambda: [(op.forward(executor), op.backward(executor), op.forward_schema(executor)) for op in ops]


@path(MIGRATIONS)
def run_data_migration(w):
    from vaskor.migration.migrations import MigrateData

    data = MigrateData(MigrateData.noop, MigrateData.noop)
    executor = NullExecutor()
    return lambda: (data.forward(executor), data.backward(executor), data.forward_schema(None))


@path(MIGRATIONS)
def abstract_bodies_through_super(w):
    from vaskor.migration.migrations import Operation

    return lambda: (Operation.forward(None, None), Operation.backward(None, None))


@path(MIGRATIONS, raises=AttributeError)
def executor_without_schemas(w):
    from vaskor.migration.migrations import MigrateData

    data = MigrateData(MigrateData.noop, MigrateData.noop)
    return lambda: data.forward(None)


@path(MIGRATIONS, raises=TypeError)
def method_name_not_a_text(w):
    from vaskor.migration.migrations import CreateClass

    op = CreateClass.__new__(CreateClass)
    op.forward_method_name, op.forward_args = 5, []
    executor = NullExecutor()
    return lambda: op.forward(executor)


# ---------------------------------------------------------------- executor

DROVANE = "vaskor.migration.executors.drovane"


def flushing_executor(w, stored=1, fetch=True):
    from vaskor.migration.executors.drovane import StateMigrationExecutor
    from vaskor_utils.models.enums import SchemaTypes

    versions = [SimpleNamespace(get_metadata=lambda: SimpleNamespace(address=SimpleNamespace(object_version="1")))]
    registry = NullRegistry(versions * stored)
    executor = StateMigrationExecutor(registry, do_fetch_latest_version=fetch)
    book = w.schema(name="Book", meta_class="Object")
    executor.create_class(registry, "Object", book, SchemaTypes.TYPE)
    executor.create_class(registry, "Book", book, SchemaTypes.USER)
    executor.update_class(registry, "Author", book, SchemaTypes.USER)
    return executor


@path(DROVANE)
def construct(w):
    from vaskor.migration.executors.drovane import StateMigrationExecutor

    registry = NullRegistry([])
    return lambda: StateMigrationExecutor(registry, do_fetch_latest_version=False)


@path(DROVANE)
def create_update_delete(w):
    from vaskor_utils.models.enums import SchemaTypes

    executor = flushing_executor(w)
    registry, book = executor.schemas, w.schema(name="Book")

    def run():
        executor.create_class(registry, "File", book, SchemaTypes.TYPE)
        executor.delete_class(registry, "File", SchemaTypes.TYPE)

    return run


@path(DROVANE)
def buffer_into_a_new_executor(w):
    from vaskor.migration.executors.drovane import StateMigrationExecutor
    from vaskor_utils.models.enums import SchemaTypes

    registry, book = NullRegistry([]), w.schema(name="Book")
    return lambda: StateMigrationExecutor(registry).update_class(registry, "A", book, SchemaTypes.USER)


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
    from vaskor.migration.executors.drovane import StateMigrationExecutor

    executor = StateMigrationExecutor(NullRegistry([]))
    return lambda: executor.delete_class(None, b"A", None)


@path(DROVANE, raises=TypeError)
def keyword_only_given_by_position(w):
    from vaskor.migration.executors.drovane import StateMigrationExecutor

    return lambda: StateMigrationExecutor(None, False)


@path(DROVANE, raises=TypeError)
def no_arguments_refused(w):
    executor = flushing_executor(w)
    return lambda: executor.flush_buffer(1)


# ---------------------------------------------------------------- migration-file loader

SOLDANE = "vaskor.migration.soldane"


def migrations_dir(w):
    good = w.tmp / "migrations"
    if not good.exists():
        good.mkdir()
        for name in ("0001_a.py", "0000_init.py", "0002_b.PY", "notes.txt"):
            (good / name).write_text("")
        (good / "0003_dir.py").mkdir()
        bad = w.tmp / "bad"
        bad.mkdir()
        (bad / "__init__.py").write_text("")
    return good


@path(SOLDANE)
def scan(w):
    from vaskor.migration.bemrith import ModuleTypes
    from vaskor.migration.soldane import MigrationsLoader

    good = migrations_dir(w)
    return lambda: MigrationsLoader(good, ModuleTypes.APP, "mod")


@path(SOLDANE)
def read_a_loader(w):
    from vaskor.migration.bemrith import ModuleTypes
    from vaskor.migration.soldane import MigrationsLoader

    loader = MigrationsLoader(migrations_dir(w), ModuleTypes.APP)
    empty = MigrationsLoader(w.tmp / "missing", ModuleTypes.APP)
    return lambda: (loader.has_initial_migration, loader.last_migration_number, list(loader),
                    empty.last_migration_number, empty.has_initial_migration)


@path(SOLDANE, raises=ValueError)
def stem_not_a_number(w):
    from vaskor.migration.bemrith import ModuleTypes
    from vaskor.migration.soldane import MigrationsLoader

    migrations_dir(w)
    return lambda: MigrationsLoader(w.tmp / "bad", ModuleTypes.APP)


@path(SOLDANE, raises=AttributeError)
def directory_given_as_a_text(w):
    from vaskor.migration.bemrith import ModuleTypes
    from vaskor.migration.soldane import MigrationsLoader

    return lambda: MigrationsLoader(str(w.tmp), ModuleTypes.APP)


@path(SOLDANE, raises=TypeError)
def number_of_another_type(w):
    from vaskor.migration.bemrith import ModuleTypes
    from vaskor.migration.soldane import MigrationsLoader

    odd = MigrationsLoader(w.tmp / "missing", ModuleTypes.APP)
    odd._migrations_files = [SimpleNamespace(number="x")]
    return lambda: odd.last_migration_number


# ---------------------------------------------------------------- schema loader

PLINDAR = "vaskor.migration.plindar"


def schema_root(w):
    root = w.tmp / "schemas"
    if not root.exists():
        root.mkdir()
        (root / "Book.json").write_text(json.dumps({"name": "Book"}))
        (root / "Author.json").write_text(json.dumps({"name": "Author", "meta_class": "Object"}))
    return root


@path(PLINDAR, foreign=True)
def iterate_app_schemas(w):
    from vaskor.configs.main import settings
    from vaskor.migration.plindar import JsonClassSchemaLoader

    settings.CONTRIBS = ["json.Config"]
    loader = JsonClassSchemaLoader(schema_root(w))
    return lambda: list(loader.iter_app_schemas())


@path(PLINDAR, foreign=True)
def drive_a_generator(w):
    from vaskor.migration.plindar import JsonClassSchemaLoader

    loader = JsonClassSchemaLoader(schema_root(w))

    def run():
        gen = loader.iter_app_schemas()
        gen.send(None)
        try:
            gen.throw(KeyError("stop"))
        except KeyError:
            pass
        gen.close()
        return next(loader.iter_app_schemas())

    return run


@path(PLINDAR, foreign=True)
def load_schemas(w):
    from vaskor.migration.plindar import JsonClassSchemaLoader

    root = schema_root(w)
    return lambda: JsonClassSchemaLoader._load_schemas(schemas_path=root)


@path(PLINDAR, foreign=True)
def records_of_other_classes(w):
    from vaskor.migration import plindar
    from vaskor.migration.plindar import JsonClassSchemaLoader

    class GivesValue:
        def __init__(self, **kwargs):
            return 1

    class Called:
        def __call__(self, **kwargs):
            pass

    class Unbound:
        __init__ = Called()

    class Fails:
        def __init__(self, **kwargs):
            raise ValueError("bad record")

    class Kept:
        def __init__(self, object_schema, type):
            self.object_schema = object_schema

    loader = JsonClassSchemaLoader(schema_root(w))

    def run():
        made = []
        record_class = plindar.ClassSchema
        try:
            for cls in (GivesValue, Unbound, Fails, Kept):
                plindar.ClassSchema = cls
                try:
                    made.append(next(loader.iter_app_schemas()))
                except (TypeError, ValueError) as error:
                    made.append(error)
        finally:
            plindar.ClassSchema = record_class
        return made

    return run


@path(PLINDAR, raises=ValueError)
def contrib_without_a_dot(w):
    from vaskor.configs.main import settings
    from vaskor.migration.plindar import JsonClassSchemaLoader

    loader = JsonClassSchemaLoader(schema_root(w))
    return lambda: (setattr(settings, "CONTRIBS", ["nodot"]), loader._load_contrib_schemas())


@path(PLINDAR, raises=ValueError)
def enrichment_too_short(w):
    from vaskor.migration.plindar import JsonClassSchemaLoader

    class Short(JsonClassSchemaLoader):
        def enrich_configs(self, **schemas):
            return [[], []]

        def _load_schemas(self, path):
            return []

        def _load_contrib_schemas(self):
            return []

    loader = Short(w.tmp)
    return lambda: next(loader.iter_app_schemas())


@path(PLINDAR, raises=TypeError)
def enrichment_not_a_list(w):
    from vaskor.migration.plindar import JsonClassSchemaLoader

    class NotAList(JsonClassSchemaLoader):
        def enrich_configs(self, **schemas):
            return iter([1, 2, 3, (4,)])

        def _load_schemas(self, path):
            return []

        def _load_contrib_schemas(self):
            return []

    loader = NotAList(w.tmp)
    return loader._enriched_user_schemas


# ---------------------------------------------------------------- writer

ORVENIN = "vaskor.migration.orvenin"


def operations(w):
    from vaskor.migration.bemrith import MigrateOperation, OperationTypes
    from vaskor_utils.models.enums import SchemaTypes

    new, old = w.schema(name="Book", description="it's"), w.schema(name="Book")
    return [
        MigrateOperation(OperationTypes.CREATE_CLASS, 'We"ird\\\n', SchemaTypes.USER, new_schema=new),
        MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.CORE, old, new),
        MigrateOperation(OperationTypes.DELETE_CLASS, "Book", SchemaTypes.TYPE, old_schema=old),
    ]


@path(ORVENIN, foreign=True)
def render(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    ops = operations(w)
    return lambda: FileMigrationWriter.render(ops)


@path(ORVENIN, foreign=True, scale=0.5, warmup=300)  # the formatter's own caches settle slowly
def reformat(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    return lambda: FileMigrationWriter.reformat("x = [1,\n2]\n")


@path(ORVENIN, foreign=True, scale=0.1, warmup=100)  # the formatter's own caches settle slowly
def write(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    ops, target = operations(w), w.tmp / "out" / "0001_new.py"
    return lambda: FileMigrationWriter.write(target, ops)


@path(ORVENIN, foreign=True, scale=0.2, warmup=300)  # the formatter's own caches settle slowly
def write_data_migration(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    target = w.tmp / "out" / "0002_data.py"
    return lambda: FileMigrationWriter().write_data_migration(file_path=target)


@path(ORVENIN, raises=KeyError)
def unknown_operation_type(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    return lambda: FileMigrationWriter.render_operation(SimpleNamespace(type="MOVE_CLASS"))


@path(ORVENIN, raises=TypeError)
def operations_not_a_list(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    ops = tuple(operations(w))
    return lambda: FileMigrationWriter.render(ops)


@path(ORVENIN, raises=TypeError)
def content_not_a_text(w):
    from vaskor.migration.orvenin import FileMigrationWriter

    return lambda: FileMigrationWriter.reformat(b"x = 1")


# ---------------------------------------------------------------- store

QUARNEL = "vaskor.migration.quarnel"


class Result:
    def __init__(self, success=True, message=None, exception=None, data=None):
        self.success, self.message, self.exception, self.data = success, message, exception, data


ROW = {"number": 1, "migration_name": "0001_a.py", "module_type": "APP", "module_name": None, "applied_at": 1.0,
       "_metadata": {"address": {"class_name": "Migration", "object_id": "o", "object_version": "v"}}}


class FakeOperations:
    def __init__(self, query=None, command=None):
        rows = [SimpleNamespace(data=ROW), SimpleNamespace(data=dict(ROW, module_name="json", module_type="CONTRIB"))]
        self.query_result = query or Result(data=rows)
        self.command_result = command or Result()

    def query_lakehouse(self, statement):
        return self.query_result

    def perform_data_command_lakehouse(self, command):
        return self.command_result


def store(w, **results):
    from vaskor.migration.quarnel import FileMigrationStore

    s = FileMigrationStore()
    s._operation_manager = FakeOperations(**results)
    return s


def migration(w, stored=False):
    from vaskor.migration.bemrith import MigrationFile, ModuleTypes

    address = w.address(class_name="Migration", object_id="obj", object_version="v1") if stored else None
    return MigrationFile(Path("/m/0001_a.py"), ModuleTypes.CONTRIB if stored else ModuleTypes.APP, 1,
                         module="json" if stored else None, applied_at=2.0, stored_address=address)


@path(QUARNEL)
def construct_store(w):
    from vaskor.migration.quarnel import FileMigrationStore

    return FileMigrationStore


@path(QUARNEL, foreign=True)
def fetch(w):
    return store(w).fetch_migrations


@path(QUARNEL, foreign=True)
def save(w):
    s, m = store(w), migration(w)
    return lambda: s.save_migration(m)


@path(QUARNEL, foreign=True)
def delete(w):
    s, m = store(w), migration(w, stored=True)
    return lambda: s.delete_migration(m)


@path(QUARNEL)
def delete_never_stored(w):
    s, m = store(w), migration(w)
    return lambda: s.delete_migration(m)


@path(QUARNEL, foreign=True)
def metadata_with_an_empty_object_id(w):
    from vaskor.migration.quarnel import FileMigrationStore

    m = migration(w)
    return lambda: FileMigrationStore._build_migration_metadata(m, object_id="")


@path(QUARNEL, raises=Exception)
def fetch_failed_with_a_cause(w):
    s = store(w, query=Result(success=False, message="db", exception=ValueError("db")))
    return s.fetch_migrations


@path(QUARNEL, raises=Exception)
def fetch_failed_with_a_cause_class(w):
    s = store(w, query=Result(success=False, message=None, exception=ValueError))
    return s.fetch_migrations


@path(QUARNEL, raises=TypeError)
def fetch_failed_with_a_bad_cause(w):
    s = store(w, query=Result(success=False, message="db", exception="not an exception"))
    return s.fetch_migrations


@path(QUARNEL, foreign=True, raises=Exception)
def save_failed_without_a_cause(w):
    s, m = store(w, command=Result(success=False, message="disk")), migration(w)
    return lambda: s.save_migration(m)


@path(QUARNEL, raises=TypeError)
def historical_data_not_a_dict(w):
    s = store(w)
    return lambda: s._save_historical_data(None, {}, [])


@path(QUARNEL, raises=ValueError)
def metadata_that_does_not_unpack(w):
    from vaskor.migration.quarnel import FileMigrationStore

    class Odd(FileMigrationStore):
        def _build_migration_metadata(self, migration, object_id=None):
            return (1, 2, 3)

    s = Odd()
    s._operation_manager = FakeOperations()
    m = migration(w)
    return lambda: s.save_migration(m)


@path(QUARNEL, foreign=True, raises=TypeError)
def stored_address_none(w):
    rows = [SimpleNamespace(data=dict(ROW, _metadata={"address": None}))]
    return store(w, query=Result(data=rows)).fetch_migrations


# ---------------------------------------------------------------- build mixins

FERROWIN = "vaskor.mixins.ferrowin"
TESMOR = "vaskor.mixins.tesmor"


@path(FERROWIN)
def register_internal_classes(w):
    from vaskor.mixins.ferrowin import ClassVersionsMixin

    return ClassVersionsMixin().register_internal_classes


@path(FERROWIN, raises=TypeError)
def register_with_an_argument(w):
    from vaskor.mixins.ferrowin import ClassVersionsMixin

    return lambda: ClassVersionsMixin.register_internal_classes(x=1)


def application(w):
    """An application tree under the scratch directory, the settings pointing into it."""
    from vaskor.configs.main import settings

    root = w.tmp / "app"
    if not root.exists():
        files = {"schemas/Book.json": json.dumps({"name": "Book"}), "transactions/checkout.py": "X = 1",
                 "transactions/payments/__init__.py": "", "static/robots.txt": "robots",
                 "migrations/0000_initial.py": "", "book/model.json": json.dumps({"name": "Book"}),
                 "book/fixtures/books.json": "[]", "book/fixtures/files/Book/a.txt": "a"}
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
    settings.reset(w.tmp)
    settings.CONTRIBS = ["json.Config"]
    settings.build_root_path.mkdir(exist_ok=True)
    return root


class FakeClassManager:
    models_dir = Path("/nonexistent/vaskor/models")

    def generate_models(self, directories):
        pass

    def import_class(self, class_name, schema_type):
        pass


class FakeBuildSchemasManager:
    def __init__(self, directories):
        pass

    def dump_schemas(self, target):
        pass


FAKES[TESMOR] = {"ClassManager": lambda w: FakeClassManager, "BuildSchemasManager": lambda w: FakeBuildSchemasManager,
                 "ObjectSchema": lambda w: FakeModel}


@path(TESMOR, scale=0.2)
def build_trees(w):
    from vaskor.mixins.tesmor import BuildMixin

    root = application(w)

    def build():
        BuildMixin.build_transactions(root)
        BuildMixin.build_static_files(root)
        BuildMixin.build_migrations(root)

    return build


@path(TESMOR, foreign=True, scale=0.2)
def build_fixtures(w):
    from vaskor.mixins.tesmor import BuildMixin

    root = application(w)
    return lambda: BuildMixin.build_fixtures(cli_app_path=root)


@path(TESMOR, foreign=True, scale=0.1, warmup=250)
def build_models(w):
    from vaskor.mixins.tesmor import BuildMixin

    root = application(w)
    return lambda: BuildMixin.build_models(root / "schemas")


@path(TESMOR, foreign=True)
def fixtures_loader(w):
    from vaskor.mixins.tesmor import CliMultiFixturesLoader

    dirs = [application(w), w.tmp / "missing"]
    return lambda: list(CliMultiFixturesLoader(dirs).iter_fixtures())


@path(TESMOR, raises=FileNotFoundError, scale=0.2)
def build_into_a_missing_directory(w):
    from vaskor.configs.main import settings
    from vaskor.mixins.tesmor import BuildMixin

    root = application(w)
    settings.transactions_root_path = w.tmp / "missing" / "transactions"
    return lambda: BuildMixin.build_transactions(root)


@path(TESMOR, raises=ValueError)
def contrib_without_a_dot_in_a_build(w):
    from vaskor.configs.main import settings
    from vaskor.mixins.tesmor import BuildMixin

    root = application(w)
    settings.CONTRIBS = ["nodot"]
    return lambda: BuildMixin.build_fixtures(root)


@path(TESMOR, raises=TypeError)
def fixtures_loader_of_a_tuple(w):
    from vaskor.mixins.tesmor import CliMultiFixturesLoader

    return lambda: CliMultiFixturesLoader((w.tmp,))


# ---------------------------------------------------------------- cloud actions


def action_rows():
    """Every path of every action (the leak tests' table), through an in-process transport."""
    import test_leaks_actions as leaks
    from test_actions import ROWS as ACTIONS

    for action in ACTIONS:
        module = f"vaskor.cloud.services.actions.{action.module}"
        if action.model:
            FAKES[module] = {action.model: lambda w: FakeModel}
        for name, _ in leaks.paths(action):
            # the path is made anew in the world it runs in (the model then a fake)
            make = lambda w, action=action, name=name: dict(leaks.paths(action))[name]
            ROWS.append(Row(module, name, make, foreign=action.model is not None, scale=0.25))


action_rows()
