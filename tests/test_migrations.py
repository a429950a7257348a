import abc
import inspect
import sys

import pytest
from pydantic import ValidationError

from recording import Recorder
from vaskor.migration import migrations
from vaskor.migration.base_migration_schemas import DefaultMigrationSchemas
from vaskor.migration.migrations import (
    CreateClass,
    DeleteClass,
    MigrateData,
    Migration,
    MigrationSchemas,
    Operation,
    SchemaOperation,
    UpdateClass,
)
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes

NEW = {"name": "Book", "description": "new"}
OLD = {"name": "Book", "description": "old"}
USER = SchemaTypes.USER


@pytest.fixture
def executor():
    return Recorder(schemas="REGISTRY")


def schema(d):
    return ObjectSchema(**d)


# operation, direction -> expected executor calls
CALLS = [
    (lambda: CreateClass("Book", NEW, USER), "forward", [("create_class", ("REGISTRY", "Book", schema(NEW), USER))]),
    (lambda: CreateClass("Book", NEW, USER), "backward", [("delete_class", ("REGISTRY", "Book", USER))]),
    (lambda: CreateClass("Book", NEW, USER), "forward_schema", [("forward_schema", ("REGISTRY", "Book", schema(NEW), USER))]),
    (lambda: UpdateClass("Book", OLD, NEW, USER), "forward", [("update_class", ("REGISTRY", "Book", schema(NEW), USER))]),
    (lambda: UpdateClass("Book", OLD, NEW, USER), "backward", [("update_class", ("REGISTRY", "Book", schema(OLD), USER))]),
    (lambda: UpdateClass("Book", OLD, NEW, USER), "forward_schema", [("forward_schema", ("REGISTRY", "Book", schema(NEW), USER))]),
    (lambda: DeleteClass("Book", OLD, USER), "forward", [("delete_class", ("REGISTRY", "Book", USER))]),
    (lambda: DeleteClass("Book", OLD, USER), "backward", [("create_class", ("REGISTRY", "Book", schema(OLD), USER))]),
    (lambda: DeleteClass("Book", OLD, USER), "forward_schema", [("forward_schema", ("REGISTRY", "Book", USER))]),
]


@pytest.mark.parametrize("make, direction, expected", CALLS)
def test_schema_operation_calls(make, direction, expected, executor):
    op = make()
    assert getattr(op, direction)(executor) is None
    assert [(name, args) for name, args, kwargs in executor.calls] == expected
    assert all(kwargs == {} for _, _, kwargs in executor.calls)


def test_schema_object_is_made_once_and_kept(executor):
    source = dict(NEW)
    op = CreateClass("Book", source, USER)
    source["name"] = "Other"
    op.forward(executor)
    op.forward(executor)
    first, second = executor.calls[0][1][2], executor.calls[1][1][2]
    assert first is second and first.name == "Book"
    assert isinstance(op.forward_args, list) and isinstance(op.backward_args, list)


def test_method_names_and_args_are_read_at_every_run(executor):
    op = CreateClass("Book", NEW, USER)
    op.forward_method_name = "update_class"
    op.forward_args = ("X",)
    op.forward(executor)
    op.forward_schema(executor)
    assert [(n, a) for n, a, _ in executor.calls] == [("update_class", ("REGISTRY", "X")), ("forward_schema", ("REGISTRY", "X"))]


@pytest.mark.parametrize("count", [0, 14, 15, 16, 40])
@pytest.mark.parametrize("kind", [tuple, list, lambda values: iter(list(values))], ids=["tuple", "list", "iterator"])
def test_stored_args_of_any_length_reach_the_executor(executor, count, kind):
    op = CreateClass("Book", NEW, USER)
    op.forward_args = kind(f"a{i}" for i in range(count))
    op.forward(executor)
    assert [(n, a) for n, a, _ in executor.calls] == [("create_class", ("REGISTRY", *(f"a{i}" for i in range(count))))]


def test_class_attributes_and_annotations():
    assert (CreateClass.forward_method_name, CreateClass.backward_method_name) == ("create_class", "delete_class")
    assert (UpdateClass.forward_method_name, UpdateClass.backward_method_name) == ("update_class", "update_class")
    assert (DeleteClass.forward_method_name, DeleteClass.backward_method_name) == ("delete_class", "create_class")
    assert SchemaOperation.__annotations__ == {
        "forward_args": "list[Any]", "backward_args": "list[Any]",
        "forward_method_name": "str", "backward_method_name": "str",
    }
    assert CreateClass.__annotations__ == {"forward_method_name": "str", "backward_method_name": "str"}
    assert Migration.__annotations__ == {"operations": "list[Operation]"}
    assert list(vars(MigrateData)).index("noop") < list(vars(MigrateData)).index("__init__")


def test_signatures_and_docs():
    assert str(inspect.signature(CreateClass.__init__)) == (
        "(self, class_name: 'str', new_schema: 'dict[str, Any]', schema_type: 'SchemaTypes') -> 'None'")
    assert str(inspect.signature(UpdateClass)) == (
        "(class_name: 'str', old_schema: 'dict[str, Any]', new_schema: 'dict[str, Any]', schema_type: 'SchemaTypes') -> 'None'")
    assert str(inspect.signature(MigrateData.noop)) == "(schemas: 'MigrationSchemas') -> 'None'"
    assert MigrateData.__init__.__annotations__["forward_migration"] == (
        "Callable[[MigrationSchemas | BaseMigrationSchemas], None]")
    assert SchemaOperation.forward.__doc__ == "Executes the forward operation."
    assert MigrateData.forward_schema.__doc__ == "No-op for forward schema in data migration."
    assert Operation.__doc__ is None and CreateClass.__init__.__doc__ is None
    assert CreateClass.__doc__.startswith("Represents an operation to create a class schema.")
    assert SchemaOperation.forward.__qualname__ == "SchemaOperation.forward"
    assert SchemaOperation.forward.__module__ == "vaskor.migration.migrations"


@pytest.mark.parametrize(
    "cls, summary",
    [
        (SchemaOperation, "Base class for schema operations."),
        (CreateClass, "Represents an operation to create a class schema."),
        (UpdateClass, "Represents an operation to update a class schema."),
        (DeleteClass, "Represents an operation to delete a class schema."),
        (MigrateData, "Represents a data migration operation."),
        (Migration, "Represents a collection of migration operations."),
    ],
)
def test_docstring_summary_then_one_blank_line_then_attributes(cls, summary):
    assert cls.__doc__.startswith(summary + "\n\n    Attributes:\n")


def test_abstract_operation():
    assert isinstance(Operation, abc.ABCMeta)
    assert Operation.__abstractmethods__ == frozenset({"forward", "forward_schema", "backward"})
    with pytest.raises(TypeError, match="abstract"):
        Operation()

    class Partial(Operation):
        def forward(self, executor):
            return super().forward(executor)

        def backward(self, executor):
            pass

    with pytest.raises(TypeError, match="abstract"):
        Partial()

    class Full(Partial):
        def forward_schema(self, executor):
            pass

    assert Full().forward(None) is None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: CreateClass(SchemaTypes.USER, NEW, USER), "Argument 'class_name' has incorrect type (expected str, got SchemaTypes)"),
        (lambda: CreateClass("Book", None, USER), "Argument 'new_schema' has incorrect type (expected dict, got NoneType)"),
        (lambda: UpdateClass(1, None, None, USER), "Argument 'class_name' has incorrect type (expected str, got int)"),
        (lambda: UpdateClass("Book", OLD, type("D", (dict,), {})(), USER), "Argument 'new_schema' has incorrect type (expected dict, got D)"),
        (lambda: DeleteClass("Book", [], USER), "Argument 'old_schema' has incorrect type (expected dict, got list)"),
        (lambda: CreateClass("Book", NEW), "__init__() takes exactly 4 positional arguments (3 given)"),
        (lambda: CreateClass("Book", NEW, USER, 1), "__init__() takes exactly 4 positional arguments (5 given)"),
        (lambda: CreateClass("Book", NEW, USER, class_name="x"), "__init__() got multiple values for keyword argument 'class_name'"),
        (lambda: CreateClass("Book", NEW, USER, colour=1), "__init__() got an unexpected keyword argument 'colour'"),
        (lambda: CreateClass(*range(18)), "__init__() takes exactly 4 positional arguments (19 given)"),
        (lambda: CreateClass("Book", NEW, USER, **{"k" * 600: 1}),
         "__init__() got an unexpected keyword argument '" + "k" * 600 + "'"),
        (lambda: MigrateData.noop(), "noop() takes exactly 1 positional argument (0 given)"),
        (lambda: MigrateData.noop(1, 2), "noop() takes exactly 1 positional argument (2 given)"),
    ],
)
def test_constructor_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("base, args, expected", [
    (CreateClass, ("Book", NEW, USER), ["schema new", "set forward_args", "set backward_args"]),
    (UpdateClass, ("Book", OLD, NEW, USER), ["schema new", "set forward_args", "schema old", "set backward_args"]),
    (DeleteClass, ("Book", OLD, USER), ["set forward_args", "schema old", "set backward_args"]),
    (MigrateData, (print, repr), ["set forward_migration", "set backward_migration"]),
])
def test_constructors_set_their_attributes_in_order_each_schema_made_just_before_its_list(monkeypatch, base, args, expected):
    log = []
    monkeypatch.setattr(migrations, "ObjectSchema", lambda **kw: log.append("schema " + kw["description"]) or kw)

    class Recording(base):
        def __setattr__(self, name, value):
            log.append("set " + name)
            super().__setattr__(name, value)

    Recording(*args)
    assert log == expected


class Key(str):
    pass


class Made:
    def __init__(self, **kw):
        self.kw = kw

    def __eq__(self, other):
        return type(other) is Made and other.kw == self.kw


class BadInit:
    def __init__(self, **kw):
        return 1


class CallMe:
    def __call__(self, **kw):
        return ("called", kw)


def emptied(**kw):
    SOURCE.clear()
    return kw


SOURCE = {}
MANY = {f"k{i}": i for i in range(20)}


# what the schema is made by, the schema given -> made as plain Python's f(**schema) makes it
SCHEMA_MAKERS = [
    (lambda **kw: kw, NEW),
    (lambda **kw: kw, MANY),
    (lambda **kw: kw, {}),
    (lambda **kw: kw, {1: "x"}),
    (lambda **kw: kw, {Key("name"): "Book"}),
    (lambda name: name, {"name": "Book", "extra": 1}),
    (dict, NEW),
    (Made, NEW),
    (Made, {1: "x"}),
    (BadInit, NEW),
    (CallMe(), NEW),
    (emptied, SOURCE),
]


def outcome(call):
    try:
        made = call()
    except Exception as e:
        return type(e), str(e)
    return made, [type(k) for k in made] if isinstance(made, dict) else None


@pytest.mark.parametrize("maker, schema_", SCHEMA_MAKERS)
def test_schema_made_as_keyword_call(monkeypatch, maker, schema_):
    monkeypatch.setattr(migrations, "ObjectSchema", maker)
    SOURCE.update(NEW)
    expected = outcome(lambda: maker(**schema_))
    SOURCE.update(NEW)
    assert outcome(lambda: CreateClass("Book", schema_, USER).forward_args[1]) == expected


@pytest.mark.parametrize("maker", [lambda **kw: None, BadInit, lambda: None])
def test_schema_call_holds_nothing_after(monkeypatch, maker):
    monkeypatch.setattr(migrations, "ObjectSchema", maker)
    schema_ = {"name": object(), "description": object()}
    counts = [sys.getrefcount(v) for v in schema_.values()]
    for _ in range(3):
        try:
            CreateClass("Book", schema_, USER)
        except TypeError:
            pass
    assert [sys.getrefcount(v) for v in schema_.values()] == counts


def test_invalid_schema_fails_at_construction():
    with pytest.raises(ValidationError):
        CreateClass("Book", {"description": "no name"}, USER)
    with pytest.raises(TypeError):
        CreateClass("Book", {1: "x"}, USER)
    # the new schema is converted first
    with pytest.raises(ValidationError) as info:
        UpdateClass("Book", {"name": 1}, {"name": 2}, USER)
    assert info.value.errors()[0]["input"] == 2


def test_executor_without_method_fails_before_any_call():
    op = CreateClass("Book", NEW, USER)
    log = []

    class NoRegistry:
        def create_class(self, *args):
            log.append(args)

        forward_schema = create_class

    for run in (op.forward, op.forward_schema):
        with pytest.raises(AttributeError):
            run(NoRegistry())
    op.forward_method_name = 5
    with pytest.raises(TypeError):
        op.forward(Recorder(log, schemas=1))
    assert log == []


def test_migrate_data_runs_callables(executor):
    seen = []
    op = MigrateData(lambda s: seen.append(("fwd", s)), lambda s: seen.append(("bwd", s)))
    assert op.forward(executor) is None and op.backward(executor) is None
    assert seen == [("fwd", "REGISTRY"), ("bwd", "REGISTRY")]
    assert op.forward_schema(object()) is None
    noop = MigrateData(MigrateData.noop, MigrateData.noop)
    noop.forward(executor)
    noop.backward(executor)
    assert MigrateData.noop(None) is None and op.noop(1) is None
    broken = MigrateData(None, 1)
    with pytest.raises(TypeError):
        broken.forward(executor)


def test_errors_from_the_executor_pass_unchanged():
    class Boom(Exception):
        pass

    def fail(*args):
        raise Boom("x")

    op = DeleteClass("Book", OLD, USER)
    executor = Recorder(schemas=1, returns={})
    executor.__dict__["delete_class"] = fail
    with pytest.raises(Boom):
        op.forward(executor)


def test_registry_and_holder_classes():
    assert MigrationSchemas.__bases__ == (DefaultMigrationSchemas,)
    assert isinstance(MigrationSchemas(), DefaultMigrationSchemas)
    with pytest.raises(TypeError):
        Migration(1)
    with pytest.raises(AttributeError):
        Migration().operations
    assert migrations.Migration.__doc__.startswith("Represents a collection of migration operations.")
