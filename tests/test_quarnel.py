"""Applied-migration store: calls, records and texts, with recording fakes.

Every outward name of the module (glue, the data layer, the transaction
manager, the identifier source, the path helper) is rebound to a fake that
writes into one log, so the tests pin what is called, in which order and with
which arguments.
"""

import inspect
import itertools
import re
import types
from pathlib import Path

import pytest

from vaskor.migration import quarnel
from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor.configs.main import settings
from vaskor_utils.models.data_models.address import Address

Store = quarnel.FileMigrationStore


# ---------------------------------------------------------------- fakes


class Made:
    """An object made by a fake glue constructor: keeps its arguments, exposes keywords as attributes."""

    def __init__(self, kind, args, kwargs):
        self.kind, self.args, self.kwargs = kind, args, kwargs
        self.__dict__.update(kwargs)

    def __repr__(self):
        return f"{self.kind}{self.args}{self.kwargs}"


def tree(x):
    """Comparable form of glue objects: (kind, positional, keywords in call order)."""
    if isinstance(x, Made):
        return (x.kind, tuple(tree(a) for a in x.args), tuple((k, tree(v)) for k, v in x.kwargs.items()))
    if isinstance(x, list):
        return [tree(i) for i in x]
    return x


def node(kind, *args, **kwargs):
    return (kind, args, tuple(kwargs.items()))


class FakeGlue(types.ModuleType):
    Version = types.SimpleNamespace(LATEST="Version.LATEST")
    FieldLookup = types.SimpleNamespace(EQ="Lookup.EQ", ISNULL="Lookup.ISNULL")
    FilterConnector = types.SimpleNamespace(OR="Connector.OR")

    def __init__(self, log):
        super().__init__("fake_glue")
        self.log = log

    def __getattr__(self, kind):
        def make(*args, **kwargs):
            self.log.append(("glue", kind))
            return Made(kind, args, kwargs)

        return make


class Result:
    def __init__(self, success=True, message=None, exception=None, data=None):
        self.success, self.message, self.exception, self.data = success, message, exception, data


def row(**data):
    return types.SimpleNamespace(data=data)


class FakeOperations:
    def __init__(self, log):
        self.log = log
        self.query_result = Result(data=[])
        self.command_result = Result()
        self.commands = []

    def query_lakehouse(self, **kw):
        self.log.append(("query_lakehouse", tuple(kw)))
        self.statement = kw["statement"]
        return self.query_result

    def perform_data_command_lakehouse(self, **kw):
        self.log.append(("perform_data_command_lakehouse", tuple(kw)))
        self.commands.append(kw["command"])
        return self.command_result


class Env:
    def __init__(self, monkeypatch):
        self.log = []
        log = self.log
        self.ops = FakeOperations(log)
        self.glue = FakeGlue(log)
        env = self

        class DataApplication:
            def __init__(self, *a):
                log.append(("DataApplication", a))
                self.operation_manager = env.ops

        class TableSchemasManager:
            def __init__(self, *a):
                log.append(("TableSchemasManager", a))

            def register_table(self, *args, **kw):
                log.append(("register_table", args, kw))

        class HistoricalSchemaVersionManager:
            def __init__(self, *a):
                log.append(("HistoricalSchemaVersionManager", a))

            def register_last_version(self, *args, **kw):
                log.append(("register_last_version", args, kw))

        class VaskorTransactionManager:
            transaction_id = "tx-1"
            transaction_object = types.SimpleNamespace(address={"transaction": "tx-1"})

            def __init__(self, *a):
                log.append(("VaskorTransactionManager", a))

            def get_root_transaction_id(self, *a):
                log.append(("get_root_transaction_id", a))
                return "root-1"

        counter = itertools.count(1)

        def get_identifier(*a):
            value = f"id-{next(counter)}"
            log.append(("get_identifier", a, value))
            return value

        def contrib_to_module_root_path(*args, **kw):
            log.append(("contrib_to_module_root_path", args, kw))
            return Path("/contrib") / args[0]

        def map_module_type_to_schema_type(*args, **kw):
            log.append(("map_module_type_to_schema_type", args, kw))
            return "schema-of-" + args[0].value

        for name, value in {
            "glue": self.glue,
            "DataApplication": DataApplication,
            "TableSchemasManager": TableSchemasManager,
            "HistoricalSchemaVersionManager": HistoricalSchemaVersionManager,
            "VaskorTransactionManager": VaskorTransactionManager,
            "get_identifier": get_identifier,
            "contrib_to_module_root_path": contrib_to_module_root_path,
            "map_module_type_to_schema_type": map_module_type_to_schema_type,
            "METADATA_KEY": "_md",
            "PRIMARY_PARTITION_KEY": "_ppk",
            "SECONDARY_PARTITION_KEY": "_spk",
            "METADATA_TABLE_ALIAS": "_alias",
            "NEXT_VERSION_FIELD": "_next",
            "LAKEHOUSE_DB_ALIAS": "lake",
        }.items():
            monkeypatch.setattr(quarnel, name, value)
        monkeypatch.setattr(settings, "APP_PATH", Path("/app"))
        monkeypatch.setattr(settings, "MIGRATIONS_DIRECTORY_NAME", "migs")

    def kinds(self, *skip):
        return [entry[0] if entry[0] != "glue" else entry[1] for entry in self.log if entry[0] not in skip]


class Traced:
    """Stands for ``target``: logs every attribute read as "<label>.<name>" into ``log``, then answers it."""

    def __init__(self, label, target, log):
        object.__setattr__(self, "_traced", (label, target, log))

    def __getattr__(self, name):
        label, target, log = object.__getattribute__(self, "_traced")
        log.append(f"{label}.{name}")
        return getattr(target, name)


def spied_store(log, names):
    """A store class whose instances log reads of the named attributes as "self.<name>"."""

    class Spied(Store):
        def __getattribute__(self, name):
            if name in names:
                log.append("self." + name)
            return super().__getattribute__(name)

    return Spied


@pytest.fixture
def env(monkeypatch):
    return Env(monkeypatch)


@pytest.fixture
def store(env):
    s = Store()
    env.log.clear()
    return s


def migration(number=3, type=ModuleTypes.APP, module=None, applied_at=12.5, stored_address=None, name="0003_x.py"):
    return MigrationFile(
        path=Path("/somewhere") / name,
        type=type,
        number=number,
        module=module,
        applied_at=applied_at,
        stored_address=stored_address,
    )


STORED = Address(class_name="Migration", class_version="latest", object_id="obj-9", object_version="ver-4")


# ---------------------------------------------------------------- surface


def test_module_surface():
    base = quarnel.BaseMigrationStore
    assert base.__doc__ is None
    assert base.__bases__ == (quarnel.ABC,)
    assert base.__abstractmethods__ == frozenset({"fetch_migrations", "save_migration", "delete_migration"})
    with pytest.raises(TypeError, match="abstract"):
        base()
    assert Store.__bases__ == (base,)
    assert Store.__doc__ == (
        "Manages the storage and retrieval of migration files.\n\n    Attributes:\n"
        "        migration_address (Address): The address associated with the migration.\n    "
    )
    assert Store.__annotations__ == {"MIGRATION_TABLE": "ClassVar[str]", "migration_address": "Address"}
    assert Store.MIGRATION_TABLE == "Migration"
    assert Store.migration_address == Address.from_string("resource#Migration")
    assert Store.migration_address.class_name == "Migration"
    assert [k for k in vars(Store) if not k.startswith("__") or k == "__init__"][:10] == [
        "MIGRATION_TABLE",
        "migration_address",
        "__init__",
        "fetch_migrations",
        "save_migration",
        "delete_migration",
        "_save_historical_data",
        "_build_migration_data",
        "_build_migration_metadata",
        "_init_migration_table",
    ]
    assert isinstance(vars(Store)["_build_migration_data"], staticmethod)
    assert isinstance(vars(Store)["_build_migration_metadata"], classmethod)
    assert Store.fetch_migrations.__doc__.startswith("Fetches the list of applied migrations.\n")
    assert "Returns:" in Store.fetch_migrations.__doc__
    assert Store.save_migration.__doc__ == "Saves a migration file."
    assert Store.delete_migration.__doc__ == "Deletes a migration file."
    for name in ("__init__", "_save_historical_data", "_build_migration_data", "_build_migration_metadata",
                 "_init_migration_table"):
        assert getattr(Store, name).__doc__ is None, name
    for name in base.__abstractmethods__:
        assert getattr(base, name).__doc__ is None


@pytest.mark.parametrize(
    "owner, name, text",
    [
        (quarnel.BaseMigrationStore, "fetch_migrations", "(self) -> 'list[MigrationFile]'"),
        (quarnel.BaseMigrationStore, "save_migration", "(self, migration: 'MigrationFile') -> 'None'"),
        (quarnel.BaseMigrationStore, "delete_migration", "(self, migration: 'MigrationFile') -> 'None'"),
        (Store, "__init__", "(self) -> 'None'"),
        (Store, "fetch_migrations", "(self) -> 'list[MigrationFile]'"),
        (Store, "save_migration", "(self, migration: 'MigrationFile') -> 'None'"),
        (Store, "delete_migration", "(self, migration: 'MigrationFile') -> 'None'"),
        (Store, "_save_historical_data",
         "(self, address: 'Address', data: 'dict[str, Any]', metadata: 'dict[str, Any]') -> 'None'"),
        (Store, "_build_migration_data", "(migration: 'MigrationFile') -> 'dict[str, Any]'"),
        (Store, "_build_migration_metadata",
         "(migration: 'MigrationFile', object_id: 'str | None' = None) -> 'tuple[Address, dict[str, Any]]'"),
        (Store, "_init_migration_table", "(self) -> 'None'"),
    ],
)
def test_signatures(owner, name, text):
    assert str(inspect.signature(getattr(owner, name))) == text


def test_module_globals_are_imported_names():
    import json

    import vaskor_glue

    assert quarnel.json is json
    assert quarnel.glue is vaskor_glue
    for name in ("Any", "ClassVar", "LAKEHOUSE_DB_ALIAS", "DataApplication", "METADATA_KEY", "PRIMARY_PARTITION_KEY",
                 "SECONDARY_PARTITION_KEY", "METADATA_TABLE_ALIAS", "NEXT_VERSION_FIELD",
                 "HistoricalSchemaVersionManager", "CommandError", "QueryError", "TableSchemasManager",
                 "VaskorTransactionManager", "Address", "Metadata", "Reference", "ReferenceData", "Versions",
                 "get_identifier", "settings", "MigrationFile", "ModuleTypes", "contrib_to_module_root_path",
                 "map_module_type_to_schema_type"):
        assert hasattr(quarnel, name), name


def test_abstract_bodies_return_none_through_super(env):
    class Partial(quarnel.BaseMigrationStore):
        def fetch_migrations(self):
            return super().fetch_migrations()

        def save_migration(self, migration):
            return super().save_migration(migration)

        def delete_migration(self, migration):
            return super().delete_migration(migration)

    p = Partial()
    assert p.fetch_migrations() is None
    assert p.save_migration(1) is None
    assert p.delete_migration(1) is None


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda s: s.save_migration(), "save_migration() takes exactly 2 positional arguments (1 given)"),
        (lambda s: s.delete_migration(1, 2), "delete_migration() takes exactly 2 positional arguments (3 given)"),
        (lambda s: s.fetch_migrations(1), "fetch_migrations() takes no arguments (1 given)"),
        (lambda s: s.fetch_migrations(x=1), "fetch_migrations() takes no keyword arguments"),
        (lambda s: s._build_migration_metadata(1, 2, 3),
         "_build_migration_metadata() takes at most 3 positional arguments (4 given)"),
        (lambda s: s._build_migration_data(), "_build_migration_data() takes exactly 1 positional argument (0 given)"),
        (lambda s: s.save_migration(1, migrations=1), "save_migration() got an unexpected keyword argument 'migrations'"),
        (lambda s: Store(1), "__init__() takes no arguments (1 given)"),
    ],
)
def test_binding_errors(store, call, text):
    with pytest.raises(TypeError) as info:
        call(store)
    assert str(info.value) == text


# ---------------------------------------------------------------- construction


def expected_schema(table="Migration"):
    def column(name, type_, required, **default):
        return node("PropertySchema", name=name, type=type_, required=required, **default)

    return node(
        "Schema",
        name=table,
        version="",
        properties=[
            column("_ppk", str, True),
            column("_spk", str, True),
            column("number", int, True),
            column("migration_name", str, True),
            column("module_type", str, True),
            column("module_name", str, False, default=None),
            column("applied_at", float, False, default=None),
        ],
        constraints=[node("PrimaryKeyConstraint", name="pk_" + table.lower(), fields=["_ppk", "_spk"])],
    )


def test_every_construction_registers_the_table(env):
    stores = [Store(), Store()]
    once = [
        ("DataApplication", ()),
        *[("glue", "PropertySchema")] * 7,
        ("glue", "PrimaryKeyConstraint"),
        ("glue", "Schema"),
        ("TableSchemasManager", ()),
        "register_table",
        ("HistoricalSchemaVersionManager", ()),
        ("register_last_version", ("Migration", ""), {}),
    ]
    log = [e if e[0] != "register_table" else "register_table" for e in env.log]
    assert log == once + once
    registered = [e for e in env.log if e[0] == "register_table"]
    for entry in registered:
        (schema,), kw = entry[1], entry[2]
        assert tree(schema) == expected_schema()
        assert kw == {"using": "lake"}
    assert all(s._operation_manager is env.ops for s in stores)
    assert vars(stores[0]) == {"_operation_manager": env.ops}


def test_construction_failure_propagates_after_first_registration(env, monkeypatch):
    class Refusing:
        def register_last_version(self, *a):
            raise RuntimeError("refused")

    monkeypatch.setattr(quarnel, "HistoricalSchemaVersionManager", Refusing)
    with pytest.raises(RuntimeError, match="refused"):
        Store()
    assert [e[0] for e in env.log if e[0] == "register_table"] == ["register_table"]


def test_subclass_table_name(env):
    class Other(Store):
        MIGRATION_TABLE = "Other"

    s = Other()
    assert tree([e for e in env.log if e[0] == "register_table"][0][1][0]) == expected_schema("Other")
    assert ("register_last_version", ("Other", ""), {}) in env.log
    s.fetch_migrations()
    st = s._operation_manager.statement
    assert st.table.name == "Other"
    assert st.where.args[0].field.table_name == "Other"
    s.save_migration(migration())
    assert env.ops.commands[0].mutations[0].schema.name == "Migration"


# ---------------------------------------------------------------- listing


def test_fetch_statement(store, env):
    assert store.fetch_migrations() == []
    kinds = env.kinds()
    assert kinds[:2] == ["Field", "Field"] and kinds[-1] == "query_lakehouse"
    statement = env.ops.statement

    def next_version(lookup, value):
        return node(
            "Condition",
            field=node("FieldReference", field=node("Field", name="_next"), table_name="_alias"),
            lookup=lookup,
            value=node("Value", value=value),
        )

    deletion_flag = node("Field", name="_metadata", child=node("Field", name="is_deleted"))
    assert tree(statement) == node(
        "QueryStatement",
        table=node("SchemaReference", name="Migration", version="Version.LATEST"),
        where=node(
            "Conditions",
            node(
                "Condition",
                field=node("FieldReference", field=deletion_flag, table_name="Migration"),
                lookup="Lookup.EQ",
                value=node("Value", False),
            ),
            node("Conditions", next_version("Lookup.ISNULL", True), next_version("Lookup.EQ", ""),
                 connector="Connector.OR"),
        ),
    )
    flag = statement.where.args[0].field.field
    assert flag.child.parent is flag
    c2, c3 = statement.where.args[1].args
    assert c2.field.field is not c3.field.field
    assert env.log[-1] == ("query_lakehouse", ("statement",))


def test_fetch_child_parent_only_when_child_truthy(store, env):
    class Falsy(Made):
        def __bool__(self):
            return False

    glue = env.glue
    made = []

    def field(**kw):
        f = Falsy("Field", (), kw)
        made.append(f)
        return f

    glue.Field = field
    store.fetch_migrations()
    assert not hasattr(made[0], "parent")


ROW = dict(number=7, migration_name="0007_add.py", module_type="CORE", module_name=None, applied_at=99.25,
           _metadata={"address": {"class_name": "Migration", "object_id": "o1", "object_version": "v1"}})


@pytest.mark.parametrize(
    "module_name, module_type, base",
    [
        (None, "APP", Path("/app/migs")),
        ("", "CONTRIB", Path("/app/migs")),
        (None, "CORE", Path("/app/migs")),
        ("pkg.contrib", "CONTRIB", Path("/contrib/pkg.contrib")),
        ("pkg.contrib", "APP", Path("/contrib/pkg.contrib")),
    ],
)
def test_fetch_maps_rows(store, env, module_name, module_type, base):
    env.ops.query_result = Result(data=[row(**{**ROW, "module_name": module_name, "module_type": module_type})])
    (m,) = store.fetch_migrations()
    assert m == MigrationFile(
        path=base / "0007_add.py",
        type=ModuleTypes(module_type),
        number=7,
        module=module_name,
        applied_at=99.25,
        stored_address=Address(class_name="Migration", object_id="o1", object_version="v1"),
    )
    calls = [e for e in env.log if e[0] == "contrib_to_module_root_path"]
    assert calls == ([("contrib_to_module_root_path", (module_name,), {})] if module_name else [])


def test_fetch_keeps_row_order_and_values(store, env):
    numbers = [5, 1, 3]
    env.ops.query_result = Result(
        data=[row(**{**ROW, "number": n, "applied_at": n and None}) for n in numbers]
        + [row(**{**ROW, "number": "text", "applied_at": "also text"})]
    )
    got = store.fetch_migrations()
    assert [m.number for m in got] == [5, 1, 3, "text"]
    assert got[-1].applied_at == "also text"
    assert all(m.stored_address.object_id == "o1" for m in got)


@pytest.mark.parametrize("data", [None, [], ()])
def test_fetch_no_rows(store, env, data):
    env.ops.query_result = Result(data=data)
    assert store.fetch_migrations() == []


@pytest.mark.parametrize(
    "change, error, text",
    [
        ({"number": KeyError}, KeyError, "'number'"),
        ({"applied_at": KeyError}, KeyError, "'applied_at'"),
        ({"_metadata": KeyError}, KeyError, "'_metadata'"),
        ({"_metadata": {}}, KeyError, "'address'"),
        ({"module_type": "USER"}, ValueError, "'USER' is not a valid ModuleTypes"),
        ({"_metadata": {"address": None}}, TypeError, "argument after ** must be a mapping, not NoneType"),
    ],
)
def test_fetch_row_errors(store, env, change, error, text):
    data = {**ROW, **change}
    data = {k: v for k, v in data.items() if v is not KeyError}
    env.ops.query_result = Result(data=[row(**ROW), row(**data)])
    with pytest.raises(error, match=re.escape(text)):
        store.fetch_migrations()


def test_fetch_accepts_any_mapping(store, env):
    address = types.MappingProxyType({"class_name": "Migration", "object_id": "o2"})
    data = types.MappingProxyType({**ROW, "_metadata": {"address": address}})
    env.ops.query_result = Result(data=[types.SimpleNamespace(data=data)])
    (m,) = store.fetch_migrations()
    assert m.stored_address.object_id == "o2"


# ---------------------------------------------------------------- failures and causes


class Boom(Exception):
    pass


CAUSES = [
    pytest.param(Boom("db down"), lambda e, c: e.__cause__ is c, id="instance"),
    pytest.param(Boom, lambda e, c: type(e.__cause__) is Boom and e.__cause__.args == (), id="class"),
    pytest.param(None, lambda e, c: e.__cause__ is None and e.__suppress_context__, id="none"),
]


def fail_fetch(store, env, message, cause):
    env.ops.query_result = Result(success=False, message=message, exception=cause)
    store.fetch_migrations()


def fail_save(store, env, message, cause):
    env.ops.command_result = Result(success=0, message=message, exception=cause)
    store.save_migration(migration())


def fail_delete(store, env, message, cause):
    env.ops.command_result = Result(success="", message=message, exception=cause)
    store.delete_migration(migration(stored_address=STORED))


OPS = [
    pytest.param(fail_fetch, quarnel.QueryError, "Failed to fetch migrations: ", id="fetch"),
    pytest.param(fail_save, quarnel.CommandError, "Failed to save historical data: ", id="save"),
    pytest.param(fail_delete, quarnel.CommandError, "Failed to save historical data: ", id="delete"),
]


@pytest.mark.parametrize("op, error, prefix", OPS)
@pytest.mark.parametrize("cause, check", CAUSES)
@pytest.mark.parametrize("message, shown", [("disk full", "disk full"), (None, "None"), (42, "42")])
def test_failures(store, env, op, error, prefix, cause, check, message, shown):
    with pytest.raises(error) as info:
        op(store, env, message, cause)
    assert type(info.value) is error
    assert info.value.args == (prefix + shown,)
    assert check(info.value, cause)


class NoInstance(Exception):
    def __new__(cls):
        return 1


@pytest.mark.parametrize("op, error, prefix", OPS)
@pytest.mark.parametrize("cause, text", [
    ("not an exception", "exception causes must derive from BaseException"),
    (NoInstance, f"calling {NoInstance!r} should have returned an instance of BaseException, not <class 'int'>"),
], ids=["not-an-exception", "class-giving-no-exception"])
def test_failure_with_a_cause_that_is_no_exception(store, env, op, error, prefix, cause, text):
    with pytest.raises(TypeError) as info:
        op(store, env, "m", cause)
    assert str(info.value) == text


# A `get_identifier` of each kind without a vectorcall of its own: it gets an
# empty argument tuple and no keywords, and what it gives or raises is the call's.
class CalledWithTuple:
    def __init__(self, fail=False):
        self.calls, self.fail = [], fail

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if self.fail:
            raise LookupError("no identifier")
        return "id-call"


@pytest.mark.parametrize("kind", ["__call__", "__call__ raising", "method-wrapper"])
def test_an_identifier_maker_without_a_vectorcall_is_called_as_the_interpreter_calls_it(kind, monkeypatch, env):
    maker = CalledWithTuple(fail=kind == "__call__ raising")
    identifier = "id-wrapped".__str__ if kind == "method-wrapper" else maker
    monkeypatch.setattr(quarnel, "get_identifier", identifier)
    if kind == "__call__ raising":
        with pytest.raises(LookupError, match="^no identifier$"):
            Store._build_migration_metadata(migration())
    else:
        address, metadata = Store._build_migration_metadata(migration(), "")
        expected = "id-wrapped" if kind == "method-wrapper" else "id-call"
        assert address.object_id == expected and metadata["address"]["object_id"] == expected
    assert maker.calls == ([] if kind == "method-wrapper" else [((), {})])


# ---------------------------------------------------------------- saving


def expected_metadata(object_id):
    return {
        "address": {"class_name": "Migration", "class_version": "latest", "object_id": object_id, "object_version": ""},
        "class_schema_reference": {
            "ref": {"class_name": "Migration", "class_version": "latest", "object_id": "", "object_version": ""}
        },
        "class_schema_type": "schema-of-APP",
        "transaction": {"transaction": "tx-1"},
    }


def test_save(store, env):
    store.save_migration(migration())
    assert env.kinds("glue") == [
        "get_identifier",
        "VaskorTransactionManager",
        "map_module_type_to_schema_type",
        "VaskorTransactionManager",
        "get_root_transaction_id",
        "VaskorTransactionManager",
        "perform_data_command_lakehouse",
    ]
    (command,) = env.ops.commands
    data = {
        "number": 3,
        "migration_name": "0003_x.py",
        "module_type": "APP",
        "module_name": None,
        "applied_at": 12.5,
        "_md": expected_metadata("id-1"),
        "_ppk": "id-1",
    }
    assert tree(command) == node(
        "DataCommand",
        root_transaction_id="root-1",
        transaction_id="tx-1",
        mutations=[
            node(
                "InsertData",
                schema=node("SchemaReference", name="Migration", version="Version.LATEST"),
                data=[node("Data", data=data)],
            )
        ],
    )
    assert list(command.mutations[0].data[0].data) == list(data)
    assert ("map_module_type_to_schema_type", (ModuleTypes.APP,), {}) in env.log


def test_save_twice_makes_two_objects(store, env):
    m = migration()
    store.save_migration(m)
    store.save_migration(m)
    ids = [c.mutations[0].data[0].data["_ppk"] for c in env.ops.commands]
    assert ids == ["id-1", "id-2"]


def test_save_calls_through_self(store, env):
    calls = []

    class Custom(Store):
        @staticmethod
        def _build_migration_data(migration):
            calls.append("data")
            return {"custom": 1}

        @classmethod
        def _build_migration_metadata(cls, *args, **kw):
            calls.append(("metadata", args, kw))
            return ["address-object", {"m": 1}]

        def _save_historical_data(self, *args, **kw):
            calls.append(("save", args, kw))

    c = Custom()
    m = migration()
    assert c.save_migration(m) is None
    assert calls == [
        "data",
        ("metadata", (m,), {}),
        ("save", (), {"address": "address-object", "data": {"custom": 1}, "metadata": {"m": 1}}),
    ]


@pytest.mark.parametrize(
    "pair, text",
    [
        (lambda: (1,), "need more than 1 value to unpack"),
        (lambda: [1, 2, 3], "too many values to unpack (expected 2)"),
        (lambda: iter([1]), "need more than 1 value to unpack"),
        (lambda: (i for i in range(3)), "too many values to unpack (expected 2)"),
    ],
)
@pytest.mark.parametrize("method", ["save_migration", "delete_migration"])
def test_metadata_must_unpack_into_two(env, pair, text, method):
    class Odd(Store):
        @classmethod
        def _build_migration_metadata(cls, migration, object_id=None):
            return pair()

    with pytest.raises(ValueError) as info:
        getattr(Odd(), method)(migration(stored_address=STORED))
    assert str(info.value) == text
    assert env.ops.commands == []


# ---------------------------------------------------------------- deleting


def test_delete_without_stored_address_does_nothing(store, env):
    assert store.delete_migration(migration(stored_address=None)) is None
    assert env.log == []


def test_delete(store, env):
    m = migration(stored_address=STORED, type=ModuleTypes.CONTRIB, module="pkg")
    assert store.delete_migration(m) is None
    assert [e for e in env.log if e[0] == "get_identifier"] == [("get_identifier", (), "id-1")]
    (command,) = env.ops.commands
    assert tree(command.mutations[0].schema) == node("SchemaReference", name="Migration", version="Version.LATEST")
    data = command.mutations[0].data[0].data
    metadata = {**expected_metadata("obj-9"), "class_schema_type": "schema-of-CONTRIB",
                "prior_version": "ver-4", "is_deleted": True}
    assert data == {
        "number": 3,
        "migration_name": "0003_x.py",
        "module_type": "CONTRIB",
        "module_name": "pkg",
        "applied_at": 12.5,
        "_md": metadata,
        "_ppk": "obj-9",
    }
    assert list(data["_md"]) == list(metadata)


def test_delete_passes_new_version_address(store, env):
    seen = {}

    class Spy(Store):
        def _save_historical_data(self, address, data, metadata):
            seen["address"] = address

        @classmethod
        def _build_migration_metadata(cls, *args, **kw):
            seen["metadata_call"] = (args, kw)
            return super()._build_migration_metadata(*args, **kw)

    m = migration(stored_address=STORED.model_copy(update={"class_name": "Elsewhere"}))
    Spy().delete_migration(m)
    assert seen["address"] == Address(class_name="Elsewhere", object_id="obj-9", object_version="id-1")
    assert seen["metadata_call"] == ((m,), {"object_id": "obj-9"})


def test_delete_writes_to_the_stored_address_table(store, env):
    m = migration(stored_address=STORED.model_copy(update={"class_name": "Elsewhere"}))
    store.delete_migration(m)
    assert env.ops.commands[0].mutations[0].schema.name == "Elsewhere"


# ---------------------------------------------------------------- _save_historical_data


class SubDict(dict):
    pass


@pytest.mark.parametrize(
    "data, metadata, text",
    [
        (SubDict(), {}, "Argument 'data' has incorrect type (expected dict, got SubDict)"),
        (None, {}, "Argument 'data' has incorrect type (expected dict, got NoneType)"),
        ({}, SubDict(), "Argument 'metadata' has incorrect type (expected dict, got SubDict)"),
        ({}, None, "Argument 'metadata' has incorrect type (expected dict, got NoneType)"),
        (None, None, "Argument 'data' has incorrect type (expected dict, got NoneType)"),
    ],
)
def test_save_historical_data_exact_types(store, env, data, metadata, text):
    with pytest.raises(TypeError) as info:
        store._save_historical_data(address=STORED, data=data, metadata=metadata)
    assert str(info.value) == text
    assert env.log == []
    assert not data and not metadata


def test_save_historical_data_writes_into_callers_dict(store, env):
    data = {"_ppk": "old", "x": 1, "_md": "old"}
    metadata = {"m": 1}
    address = types.SimpleNamespace(object_id="oid", class_name="Table")
    assert store._save_historical_data(address, data, metadata) is None
    assert data == {"_ppk": "oid", "x": 1, "_md": {"m": 1}}
    assert data["_md"] is metadata
    assert env.ops.commands[0].mutations[0].data[0].data is data
    assert env.ops.commands[0].mutations[0].schema.name == "Table"


def test_failed_insert_leaves_the_added_entries(store, env):
    env.ops.command_result = Result(success=False, message="no")
    data = {}
    with pytest.raises(quarnel.CommandError):
        store._save_historical_data(STORED, data, {"m": 2})
    assert data == {"_md": {"m": 2}, "_ppk": "obj-9"}


# ---------------------------------------------------------------- record builders


def test_build_migration_data_reads_in_order():
    read = []

    class Spy:
        def __getattr__(self, name):
            read.append(name)
            return {"path": Path("/a/b/0009_c.py"), "type": ModuleTypes.CORE}.get(name, name + "!")

    d = Store._build_migration_data(Spy())
    assert read == ["number", "path", "type", "module", "applied_at"]
    assert d == {"number": "number!", "migration_name": "0009_c.py", "module_type": "CORE",
                 "module_name": "module!", "applied_at": "applied_at!"}
    assert list(d) == ["number", "migration_name", "module_type", "module_name", "applied_at"]


@pytest.mark.parametrize("object_id, expected, new_ids", [(None, "id-1", 1), ("", "id-1", 1), ("given", "given", 0)])
def test_build_migration_metadata_object_id(env, object_id, expected, new_ids):
    address, metadata = Store._build_migration_metadata(migration(), object_id=object_id)
    assert address == Store.migration_address.model_copy(update={"object_id": expected})
    assert metadata == expected_metadata(expected)
    assert len([e for e in env.log if e[0] == "get_identifier"]) == new_ids
    assert Store.migration_address.object_id == ""


def test_build_migration_metadata_reference_dump_none(env):
    class Template:
        def model_copy(self, update):
            return self

        def model_dump(self):
            return None

    class Odd(Store):
        migration_address = Template()

    with pytest.raises(TypeError) as info:
        Odd._build_migration_metadata(migration())
    assert str(info.value) == "argument after ** must be a mapping, not NoneType"


def test_builtins_are_looked_up_at_every_use(env, monkeypatch):
    def schema_types():
        env.log.clear()
        Store()
        (schema,) = next(e for e in env.log if e[0] == "register_table")[1]
        return [dict(p[2])["type"] for p in tree(schema)[2][2][1]]

    assert schema_types()[:3] == [str, str, int]
    monkeypatch.setattr(quarnel, "int", float, raising=False)
    assert schema_types()[:3] == [str, str, float]
    monkeypatch.undo()
    env.__init__(monkeypatch)
    assert schema_types()[:3] == [str, str, int]


def test_builtins_are_the_modules_not_the_callers(env, monkeypatch):
    def schema_types_from(run):
        env.log.clear()
        run()
        (schema,) = next(e for e in env.log if e[0] == "register_table")[1]
        return [dict(p[2])["type"] for p in tree(schema)[2][2][1]]

    # Called first from code running under other builtins: the lookups must
    # neither take those builtins nor keep them for later calls.
    other = {"__builtins__": {"int": float, "str": bytes}, "Store": Store}
    assert schema_types_from(lambda: exec("Store()", other))[:3] == [str, str, int]
    del other
    monkeypatch.setattr(quarnel, "unrelated_global", 1, raising=False)
    assert schema_types_from(Store)[:3] == [str, str, int]


# ---------------------------------------------------------------- order of reads and calls


def reads_and_calls(log):
    return [e if isinstance(e, str) else e[0] if e[0] != "glue" else "call " + e[1] for e in log]


def test_construction_order(env, monkeypatch):
    monkeypatch.setattr(quarnel, "glue", Traced("glue", env.glue, env.log))

    class Versions:
        def __getattr__(self, name):
            env.log.append("versions." + name)
            return lambda *args: env.log.append(("registered",) + args)

    monkeypatch.setattr(quarnel, "HistoricalSchemaVersionManager", Versions)
    spied_store(env.log, {"MIGRATION_TABLE"})()
    column = ["glue.PropertySchema", "call PropertySchema"]
    assert reads_and_calls(env.log) == [
        "DataApplication",
        "glue.Schema",
        "self.MIGRATION_TABLE",
        *column * 7,
        "glue.PrimaryKeyConstraint",
        "self.MIGRATION_TABLE",
        "call PrimaryKeyConstraint",
        "call Schema",
        "TableSchemasManager",
        "register_table",
        "versions.register_last_version",
        "self.MIGRATION_TABLE",
        "registered",
    ]


def test_the_operation_manager_is_set_before_the_table_is_registered(env):
    class Recording(Store):
        def __setattr__(self, name, value):
            env.log.append("set " + name)
            super().__setattr__(name, value)

        def _init_migration_table(self):
            env.log.append("init table")

    Recording()
    assert [e for e in env.log if e in ("set _operation_manager", "init table")] == [
        "set _operation_manager", "init table"]


def test_fetch_reads_its_lookups_in_order(store, env, monkeypatch):
    # not deleted (EQ), then the latest-version group: ISNULL before EQ
    monkeypatch.setattr(env.glue, "FieldLookup", Traced("lookup", FakeGlue.FieldLookup, env.log))
    store.fetch_migrations()
    assert [e for e in env.log if isinstance(e, str) and e.startswith("lookup.")] == [
        "lookup.EQ", "lookup.ISNULL", "lookup.EQ"]


def test_fetch_order(env, monkeypatch):
    store = spied_store(env.log, {"MIGRATION_TABLE", "_operation_manager"})()
    monkeypatch.setattr(quarnel, "glue", Traced("glue", env.glue, env.log))
    env.log.clear()
    store.fetch_migrations()

    next_version = ["glue.Condition", "glue.FieldReference", "glue.Field", "call Field", "call FieldReference",
                    "glue.FieldLookup", "glue.Value", "call Value", "call Condition"]

    assert reads_and_calls(env.log) == [
        "glue.Field", "glue.Field", "call Field", "call Field",
        "self._operation_manager",
        "glue.QueryStatement",
        "glue.SchemaReference", "self.MIGRATION_TABLE", "glue.Version", "call SchemaReference",
        "glue.Conditions",
        "glue.Condition", "glue.FieldReference", "self.MIGRATION_TABLE", "call FieldReference",
        "glue.FieldLookup", "glue.Value", "call Value", "call Condition",
        "glue.Conditions", *next_version, *next_version, "glue.FilterConnector", "call Conditions",
        "call Conditions",
        "call QueryStatement",
        "query_lakehouse",
    ]


SAVED = ["VaskorTransactionManager", "get_root_transaction_id", "VaskorTransactionManager",
         "perform_data_command_lakehouse"]


@pytest.mark.parametrize(
    "method, stored, expected",
    [
        ("save_migration", None, [
            "self._build_migration_data",
            "self._build_migration_metadata",
            "template.model_copy", "get_identifier",
            "VaskorTransactionManager",
            "template.model_copy", "Versions.LATEST",
            "map_module_type_to_schema_type",
            "self._save_historical_data",
            *SAVED,
        ]),
        ("delete_migration", STORED, [
            "self._build_migration_data",
            "stored.model_copy", "get_identifier",
            "self._build_migration_metadata", "stored.object_id",
            "template.model_copy",
            "VaskorTransactionManager",
            "template.model_copy", "Versions.LATEST",
            "map_module_type_to_schema_type",
            "stored.object_version",
            "self._save_historical_data",
            *SAVED,
        ]),
    ],
)
def test_save_and_delete_order(env, monkeypatch, method, stored, expected):
    log = env.log
    names = {"_build_migration_data", "_build_migration_metadata", "_save_historical_data"}

    class Spied(spied_store(log, names)):
        migration_address = Traced("template", Store.migration_address, log)

    monkeypatch.setattr(quarnel, "Versions", Traced("Versions", quarnel.Versions, log))
    store = Spied()
    log.clear()
    m = migration(stored_address=stored and Traced("stored", stored, log))
    getattr(store, method)(m)
    assert [e for e in reads_and_calls(log) if not e.startswith("call ")] == expected
    (command,) = env.ops.commands
    assert command.mutations[0].data[0].data["_ppk"] == ("obj-9" if stored else "id-1")
