import inspect
import types
from types import SimpleNamespace

import pytest

from recording import Recorder
from vaskor.migration.executors import drovane
from vaskor.migration.executors.base import BaseMigrationExecutor
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor_utils.models.data_models.enums import BaseClasses
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes, Versions

BOOK = ObjectSchema(name="Book", meta_class="Object")
OBJ = ObjectSchema(name="Object")


class StoredObject:
    def __init__(self, version):
        self.version = version

    def get_metadata(self):
        return SimpleNamespace(address=SimpleNamespace(object_version=self.version))


def make_world(stored=None):
    """A recording registry whose get_model answers a model with a recording query."""
    log = []
    stored = stored or {}

    class Query:
        def __init__(self, lookups=None):
            self.lookups = lookups

        def using(self, alias):
            log.append(("using", alias))
            return Query()

        def filter(self, **lookups):
            log.append(("filter", lookups))
            return Query(lookups)

        def execute(self):
            log.append(("execute",))
            return iter(StoredObject(v) for v in stored.get(self.lookups["_address__object_id"], []))

    def get_model(name):
        return SimpleNamespace(objects=Query(), name=name)

    registry = Recorder(log, returns={"get_model": get_model})
    return registry, log


@pytest.fixture
def world():
    return make_world()


def test_init_sets_attributes_before_base_init():
    seen = {}

    class Base(BaseMigrationExecutor):
        def __init__(self):
            seen.update(vars(self))
            super().__init__()

    executor = StateMigrationExecutor("R")
    assert (executor.schemas, executor.do_fetch_latest_version, executor._buffer) == ("R", True, [])
    assert StateMigrationExecutor("R", do_fetch_latest_version=0).do_fetch_latest_version == 0

    # the base initialiser runs after both attributes are set
    sub = type("Sub", (StateMigrationExecutor, Base), {})
    sub("R2")
    assert list(seen.items()) == [("schemas", "R2"), ("do_fetch_latest_version", True)]


def test_imported_names_are_the_sources_own_objects():
    from vaskor.migration.base_migration_schemas import BaseMigrationSchemas
    from vaskor_models.querysets.executor import LAKEHOUSE_DB_ALIAS

    imported = {"LAKEHOUSE_DB_ALIAS": LAKEHOUSE_DB_ALIAS, "BaseClasses": BaseClasses, "ObjectSchema": ObjectSchema,
                "SchemaTypes": SchemaTypes, "Versions": Versions, "BaseMigrationSchemas": BaseMigrationSchemas,
                "BaseMigrationExecutor": BaseMigrationExecutor}
    assert [name for name in vars(drovane) if name in imported] == list(imported)
    assert all(vars(drovane)[name] is value for name, value in imported.items())


def test_type_schema_registers_empty_version_only(world):
    registry, log = world
    executor = StateMigrationExecutor(registry)
    executor.create_class("IGNORED", "File", OBJ, SchemaTypes.TYPE)
    assert log == [("register_model_version", (), {"class_name": "File", "class_version": ""})]
    assert executor._buffer == []
    executor.flush_buffer()
    assert log[1:] == [("compile_buffered_classes", (), {})]


class Registering:
    def __init__(self, log):
        self.log = log

    def __call__(self, *args, **kwargs):
        self.log.append(("callable instance", args, kwargs))


@pytest.mark.parametrize("kind", ["function", "bound method", "callable instance"])
def test_a_registry_method_held_by_the_registry_itself_gets_the_keywords(kind):
    """The registry's own attribute is called with the keywords, on the first call and the later ones."""
    log = []
    registry = type("Registry", (), {})()
    registry.register_model_version = {
        "function": lambda *args, **kwargs: log.append((kind, args, kwargs)),
        "bound method": types.MethodType(lambda self, *args, **kwargs: log.append((kind, args, kwargs)), registry),
        "callable instance": Registering(log),
    }[kind]
    executor = StateMigrationExecutor(registry)
    for _ in range(2):
        executor.create_class("IGNORED", "File", OBJ, SchemaTypes.TYPE)
    assert log == [(kind, (), {"class_name": "File", "class_version": ""})] * 2


@pytest.mark.parametrize("schema_type, registered", [(7, True), (8, False), (7.0, True), ("7", False)])
def test_schema_type_compared_by_value(world, monkeypatch, schema_type, registered):
    registry, log = world
    monkeypatch.setattr(drovane, "SchemaTypes", SimpleNamespace(TYPE=7))
    executor = StateMigrationExecutor(registry)
    executor.create_class("IGNORED", "File", OBJ, schema_type)
    assert (log != [], executor._buffer == []) == (registered, registered)


@pytest.mark.parametrize(
    "method, args",
    [
        ("create_class", ("Object", OBJ, SchemaTypes.TYPE)),
        ("create_class", ("Book", BOOK, SchemaTypes.USER)),
        ("update_class", ("Book", BOOK, SchemaTypes.TYPE)),
        ("update_class", ("Book", BOOK, SchemaTypes.CORE)),
    ],
)
def test_create_and_update_buffer_the_triple(world, method, args):
    registry, log = world
    executor = StateMigrationExecutor(registry)
    getattr(executor, method)("OTHER REGISTRY", *args)
    assert executor._buffer == [args] and log == []


def test_delete_uses_its_registry_argument_at_once(world):
    registry, log = world
    other, other_log = make_world()
    executor = StateMigrationExecutor(registry)
    executor.update_class(registry, "Book", BOOK, SchemaTypes.USER)
    executor.delete_class(other, "Book", SchemaTypes.USER)
    assert other_log == [("unregister_model", ("Book",), {})] and log == []
    assert len(executor._buffer) == 1


def test_flush_registers_compiles_then_registers_every_stored_version():
    registry, log = make_world({"Book": ["1", "2", "2"]})
    executor = StateMigrationExecutor(registry)
    executor.create_class(registry, "Object", OBJ, SchemaTypes.TYPE)
    executor.create_class(registry, "Book", BOOK, SchemaTypes.USER)
    executor.update_class(registry, "Page", ObjectSchema(name="Page"), SchemaTypes.USER)
    assert executor.flush_buffer() is None
    lookups = lambda name: ("filter", {  # noqa: E731
        "_address__class_version": Versions.ALL, "_address__object_id": name, "_address__object_version": Versions.ALL})
    assert log == [
        ("register_model", (), {"class_name": "Object", "object_schema": OBJ, "schema_type": SchemaTypes.TYPE}),
        ("register_model", (), {"class_name": "Book", "object_schema": BOOK, "schema_type": SchemaTypes.USER}),
        ("register_model", (), {"class_name": "Page", "object_schema": ObjectSchema(name="Page"), "schema_type": SchemaTypes.USER}),
        ("compile_buffered_classes", (), {}),
        ("get_model", ("Object",), {}),  # Book's meta class
        ("using", "lakehouse"), lookups("Book"), ("execute",),
        ("register_model_version", (), {"class_name": "Book", "class_version": "1"}),
        ("register_model_version", (), {"class_name": "Book", "class_version": "2"}),
        ("register_model_version", (), {"class_name": "Book", "class_version": "2"}),
        ("get_model", ("Page",), {}),
        ("using", "lakehouse"), lookups("Page"), ("execute",),
    ]
    assert list(log[4][2].keys()) == [] and list(log[6][1].keys()) == [
        "_address__class_version", "_address__object_id", "_address__object_version"]
    # the buffer is kept: a second flush repeats everything
    first = list(log)
    executor.flush_buffer()
    assert log[len(first):] == first


def test_flush_without_fetch_and_with_empty_buffer(world):
    registry, log = world
    StateMigrationExecutor(registry).flush_buffer()
    assert log == [("compile_buffered_classes", (), {})]
    log.clear()
    executor = StateMigrationExecutor(registry, do_fetch_latest_version=False)
    executor.update_class(registry, "Book", BOOK, SchemaTypes.USER)
    executor.flush_buffer()
    assert [c[0] for c in log] == ["register_model", "compile_buffered_classes"]


def test_fetch_looks_each_method_up_before_its_arguments(monkeypatch):
    log = []

    class Traced:
        def __init__(self, label):
            self.label = label

        def __getattr__(self, name):
            log.append(f"{self.label}.{name}")
            if name in ("using", "filter"):
                return lambda *a, **k: Traced("query")
            if name == "execute":
                return lambda: []
            return Traced(name)

    class Registry:
        def register_model(self, **kwargs):
            pass

        def compile_buffered_classes(self):
            pass

        def get_model(self, name):
            return Traced("model")

    class Tracing(StateMigrationExecutor):
        def __getattribute__(self, name):
            if name == "_resolve_base_class_name":
                log.append("self." + name)
            return super().__getattribute__(name)

    monkeypatch.setattr(drovane, "Versions", Traced("Versions"))
    executor = Tracing(Registry())
    executor.update_class(None, "Book", Traced("schema"), SchemaTypes.USER)
    executor.flush_buffer()
    assert log == ["self._resolve_base_class_name", "schema.meta_class", "model.objects", "objects.using", "query.filter", "Versions.ALL", "Versions.ALL",
                   "query.execute"]
    # the method is looked up before the module global
    log.clear()
    monkeypatch.delattr(drovane, "LAKEHOUSE_DB_ALIAS")
    with pytest.raises(NameError):
        executor.flush_buffer()
    assert log[-1] == "objects.using"


def test_rebinding_module_globals_changes_later_calls(world, monkeypatch):
    registry, log = world
    executor = StateMigrationExecutor(registry)
    monkeypatch.setattr(drovane, "LAKEHOUSE_DB_ALIAS", "elsewhere")
    monkeypatch.setattr(drovane, "BaseClasses", SimpleNamespace(OBJECT="Book"))
    executor.update_class(registry, "Book", BOOK, SchemaTypes.USER)
    executor.update_class(registry, "Page", ObjectSchema(name="Page"), SchemaTypes.USER)
    executor.flush_buffer()
    assert ("get_model", ("Book",), {}) not in log and ("using", "elsewhere") in log


@pytest.mark.parametrize(
    "entry, error, message",
    [
        (("A", BOOK), ValueError, "need more than 2 values to unpack"),
        (["A"], ValueError, "need more than 1 value to unpack"),
        (("A", BOOK, SchemaTypes.USER, 4), ValueError, "too many values to unpack (expected 3)"),
        (iter(["A", BOOK]), ValueError, "need more than 2 values to unpack"),
        (iter(["A", BOOK, 1, 2]), ValueError, "too many values to unpack (expected 3)"),
        (5, TypeError, "cannot unpack non-iterable int object"),
    ],
)
def test_bad_buffer_entries(world, entry, error, message):
    registry, log = world
    executor = StateMigrationExecutor(registry)
    executor._buffer.append(entry)
    with pytest.raises(error) as info:
        executor.flush_buffer()
    if error is ValueError:
        assert str(info.value) == message
    assert log == []  # registration pass failed: nothing compiled


def test_unpacking_survives_a_finalizer_that_empties_the_next_entry():
    # Rebinding the loop's names releases the previous entry's values; a
    # finalizer run then may change the entry being unpacked.
    second = ["".join(["Pa", "ge"]), "".join(["page-", "schema"]), SchemaTypes.USER]

    class Dropping:
        def __del__(self):
            second.clear()

    class Registry:
        seen = []

        def register_model(self, class_name, object_schema, schema_type):
            self.seen.append((class_name, type(object_schema).__name__))

        def compile_buffered_classes(self):
            pass

    def entries():  # the entry is the only owner of what it holds
        yield ["Book", Dropping(), SchemaTypes.USER]
        yield second

    executor = StateMigrationExecutor(Registry(), do_fetch_latest_version=False)
    executor._buffer = entries()
    executor.flush_buffer()
    assert Registry.seen == [("Book", "Dropping"), ("Page", "str")] and second == []


def test_registry_error_stops_the_flush_and_keeps_what_was_done():
    registry, log = make_world({"Book": ["1"]})

    def refuse(**kwargs):
        raise RuntimeError("refused")

    registry.returns["register_model_version"] = refuse
    executor = StateMigrationExecutor(registry)
    executor.update_class(registry, "Book", BOOK, SchemaTypes.USER)
    with pytest.raises(RuntimeError, match="refused"):
        executor.flush_buffer()
    assert [c[0] for c in log][-1] == "register_model_version" and len(executor._buffer) == 1


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda e: e.create_class(None, b"Book", BOOK, SchemaTypes.USER),
         "Argument 'class_name' has incorrect type (expected str, got bytes)"),
        (lambda e: e.update_class(None, SchemaTypes.USER, BOOK, SchemaTypes.USER),
         "Argument 'class_name' has incorrect type (expected str, got SchemaTypes)"),
        (lambda e: e.delete_class(None, None, SchemaTypes.USER),
         "Argument 'class_name' has incorrect type (expected str, got NoneType)"),
        (lambda e: StateMigrationExecutor(None, True), "__init__() takes exactly 2 positional arguments (3 given)"),
        (lambda e: StateMigrationExecutor(), "__init__() takes exactly 2 positional arguments (1 given)"),
        (lambda e: StateMigrationExecutor(None, fetch=True), "__init__() got an unexpected keyword argument 'fetch'"),
        (lambda e: StateMigrationExecutor(None, schemas=None), "__init__() got multiple values for keyword argument 'schemas'"),
        (lambda e: StateMigrationExecutor(None, **{"do_fetch_latest_version": 1, 2: 3}), "keywords must be strings"),
        (lambda e: e.create_class(None, "Book", BOOK), "create_class() takes exactly 5 positional arguments (4 given)"),
        (lambda e: e.create_class(None, "Book", schema_type=1), "create_class() takes exactly 5 positional arguments (3 given)"),
        (lambda e: e.delete_class(None, "Book", 1, 2), "delete_class() takes exactly 4 positional arguments (5 given)"),
        (lambda e: e.flush_buffer(1), "flush_buffer() takes no arguments (1 given)"),
        (lambda e: e.flush_buffer(x=1), "flush_buffer() takes no keyword arguments"),
        (lambda e: StateMigrationExecutor.flush_buffer(), "flush_buffer() takes exactly 1 positional argument (0 given)"),
    ],
)
def test_binding_and_type_errors(call, error):
    registry, log = make_world()
    executor = StateMigrationExecutor(registry)
    with pytest.raises(TypeError) as info:
        call(executor)
    assert error in str(info.value)
    assert log == [] and executor._buffer == []


def test_class_shape_signatures_and_docs():
    assert StateMigrationExecutor.__bases__ == (BaseMigrationExecutor,)
    members = [n for n in vars(StateMigrationExecutor) if not n.startswith("__") or n == "__init__"]
    assert members == ["__init__", "create_class", "update_class", "delete_class", "flush_buffer"]
    assert str(inspect.signature(StateMigrationExecutor)) == (
        "(schemas: 'BaseMigrationSchemas', *, do_fetch_latest_version: 'bool' = True) -> 'None'")
    assert StateMigrationExecutor.__init__.__kwdefaults__ == {"do_fetch_latest_version": True}
    assert StateMigrationExecutor.__init__.__defaults__ is None
    assert StateMigrationExecutor.delete_class.__annotations__ == {
        "schemas": "BaseMigrationSchemas", "class_name": "str", "schema_type": "SchemaTypes", "return": "None"}
    assert StateMigrationExecutor.__doc__.startswith("Executes state migrations for database schemas.")
    assert StateMigrationExecutor.update_class.__doc__.startswith("Buffers the class update operation.")
    assert StateMigrationExecutor.flush_buffer.__doc__ == "Flushes the migration buffer and processes the buffered classes."
    assert StateMigrationExecutor.__init__.__doc__ is None
    # the Args of each method's docstring are its parameters
    for name in ("create_class", "update_class", "delete_class"):
        method = getattr(StateMigrationExecutor, name)
        args = method.__doc__.split("Args:\n", 1)[1].splitlines()
        documented = [line.split()[0] for line in args if line.strip()]
        assert documented == list(inspect.signature(method).parameters)[1:]


def test_with_the_host_registry_end_to_end():
    from vaskor.migration.base_migration_schemas import DefaultMigrationSchemas
    from vaskor_models.classes.model import Model

    Model.clear_store()
    registry = DefaultMigrationSchemas()
    executor = StateMigrationExecutor(registry)
    executor.create_class(registry, "File", ObjectSchema(name="File"), SchemaTypes.TYPE)
    executor.create_class(registry, "Book", ObjectSchema(name="Book"), SchemaTypes.USER)
    executor.flush_buffer()
    registry.get_model("Book").objects.add(object_id="Book", object_version="7")
    executor.flush_buffer()
    assert registry.get_model_versions("File") == [""]
    assert "7" in registry.get_model_versions("Book")
    executor.delete_class(registry, "Book", SchemaTypes.USER)
    assert not registry.has_model("Book")
    Model.clear_store()
