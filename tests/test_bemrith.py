import dataclasses
import sys
from pathlib import Path

import pytest

from vaskor.migration import bemrith
from vaskor.migration.bemrith import (
    Action,
    CheckClassResult,
    ClassSaveResult,
    ClassSchema,
    ClassUpdateResult,
    MigrateOperation,
    MigrateResult,
    MigrationDirection,
    MigrationFile,
    MigrationResult,
    ModuleTypes,
    OperationTypes,
)


def test_module_body_order_and_names():
    names = [n for n, v in vars(bemrith).items() if isinstance(v, type) and v.__module__ == bemrith.__name__]
    assert names == [
        "Action", "ClassSaveResult", "CheckClassResult", "ClassUpdateResult", "MigrateResult", "ModuleTypes",
        "MigrationFile", "ClassSchema", "OperationTypes", "MigrateOperation", "MigrationDirection", "MigrationResult",
    ]


def test_imported_names_are_the_sources_own_objects():
    import enum

    from vaskor_models.classes.model import Model
    from vaskor_utils.models.data_models.address import Address
    from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
    from vaskor_utils.models.enums import SchemaTypes

    imported = {"dataclass": dataclasses.dataclass, "Enum": enum.Enum, "Path": Path, "Model": Model,
                "Address": Address, "ObjectSchema": ObjectSchema, "PropertyData": PropertyData,
                "SchemaTypes": SchemaTypes}
    assert [name for name in vars(bemrith) if name in imported] == list(imported)
    assert all(vars(bemrith)[name] is value for name, value in imported.items())


@pytest.mark.parametrize(
    "enum, members",
    [
        (Action, {"CREATE": "CREATE", "UPDATE": "UPDATE", "NO_ACTION": "NO_ACTION"}),
        (ModuleTypes, {"APP": "APP", "CORE": "CORE", "CONTRIB": "CONTRIB"}),
        (OperationTypes, {"CREATE_CLASS": "CREATE_CLASS", "UPDATE_CLASS": "UPDATE_CLASS", "DELETE_CLASS": "DELETE_CLASS"}),
        (MigrationDirection, {"FORWARD": "forward", "BACKWARD": "backward"}),
    ],
)
def test_text_enumerations(enum, members):
    assert enum.__bases__[0] is str and enum.__mro__[1] is str
    assert {m.name: m.value for m in enum} == members
    for name, value in members.items():
        member = enum[name]
        assert member == value and hash(member) == hash(value) and isinstance(member, str)
        assert enum(value) is member
    assert enum.__doc__.startswith("Enumeration for ")
    assert "Attributes:" in enum.__doc__


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(lambda: ModuleTypes.CONTRIB.value, id="enum value"),
        pytest.param(lambda: OperationTypes.DELETE_CLASS.value, id="enum value with underscore"),
        pytest.param(lambda: __import__("vaskor.migration.migrations").migration.migrations.CreateClass
                     .forward_method_name, id="class constant"),
        pytest.param(lambda: __import__("vaskor.migration.quarnel").migration.quarnel.FileMigrationStore
                     .MIGRATION_TABLE, id="store table"),
        pytest.param(lambda: MigrationFile.__annotations__["path"], id="annotation"),
    ],
)
def test_name_like_text_constants_are_interned(value):
    # As a compiled class body holds them: a caller's own literal is the same object.
    v = value()
    assert v is sys.intern(v)


def test_enum_lookup_is_exact():
    with pytest.raises(ValueError):
        MigrationDirection("FORWARD")
    with pytest.raises(ValueError):
        ModuleTypes("app")


def test_migration_file_defaults_and_is_initial():
    first = MigrationFile(path=Path("m/0000_init.py"), type=ModuleTypes.APP, number=0)
    assert first.is_initial is True
    assert (first.module, first.applied_at, first.stored_address) == (None, None, None)
    assert MigrationFile(Path("a"), ModuleTypes.APP, 1).is_initial is False
    # no conversion: a text number is kept and is not the initial migration
    text = MigrationFile(Path("a"), ModuleTypes.APP, "0")
    assert text.number == "0" and text.is_initial is False


class Zero(int):
    def __eq__(self, other):
        return "compared"

    __hash__ = int.__hash__


@pytest.mark.parametrize(
    "number, expected",
    [
        (0, True), (1, False), (-1, False), (256, False), (-0, True),
        (2**30, False), (2**60, False), (-(2**30), False), (2**30 - 1, False),
        (int("0"), True), (False, True), (True, False), (0.0, True), (-0.0, True), (1e-9, False),
        (Zero(5), "compared"),
    ],
)
def test_is_initial_is_the_comparison_with_zero(number, expected):
    result = MigrationFile(Path("a"), ModuleTypes.APP, number).is_initial
    assert result == expected and type(result) is type(expected)


def test_is_initial_is_read_only_property():
    prop = MigrationFile.__dict__["is_initial"]
    assert isinstance(prop, property) and prop.fset is None and prop.fdel is None
    assert prop.fget.__annotations__ == {"return": "bool"}
    assert prop.__doc__.startswith("Indicates whether this migration is the initial migration.")
    record = MigrationFile(Path("a"), ModuleTypes.APP, 0)
    with pytest.raises(AttributeError):
        record.is_initial = False
    with pytest.raises(AttributeError):
        del record.is_initial
    assert "is_initial" not in [f.name for f in dataclasses.fields(MigrationFile)]


def test_migration_file_equality_compares_all_fields():
    listed = MigrationFile(Path("a"), ModuleTypes.APP, 3, "app")
    assert listed == MigrationFile(Path("a"), ModuleTypes.APP, 3, "app")
    stored = dataclasses.replace(listed, stored_address="resource#Migration")
    assert listed != stored
    assert listed != ("a", ModuleTypes.APP, 3, "app", None, None)
    with pytest.raises(TypeError):
        {listed}


@pytest.mark.parametrize(
    "cls, fields",
    [
        (ClassSaveResult, [("action", "Action", None), ("instance", "Model", None)]),
        (CheckClassResult, [("action", "Action", None), ("instance", "Model | None", "none")]),
        (ClassUpdateResult, [("is_updated", "bool", None), ("class_instance", "Model", None)]),
        (MigrateResult, [("class_instance", "Model", None), ("is_table_created", "bool", None), ("is_data_migrated", "bool", None)]),
        (MigrationFile, [("path", "Path", None), ("type", "ModuleTypes", None), ("number", "int", None),
                         ("module", "str | None", "none"), ("applied_at", "float | None", "none"),
                         ("stored_address", "Address | None", "none")]),
        (ClassSchema, [("object_schema", "ObjectSchema", None), ("type", "ModuleTypes", None)]),
        (MigrateOperation, [("type", "OperationTypes", None), ("class_name", "str", None), ("schema_type", "SchemaTypes", None),
                            ("old_schema", "ObjectSchema | PropertyData | None", "none"),
                            ("new_schema", "ObjectSchema | PropertyData | None", "none")]),
        (MigrationResult, [("direction", "MigrationDirection", None), ("migration", "MigrationFile", None)]),
    ],
)
def test_data_class_fields(cls, fields):
    assert dataclasses.is_dataclass(cls) and cls.__bases__ == (object,)
    assert cls.__module__ == "vaskor.migration.bemrith"
    got = [(f.name, f.type, "none" if f.default is None else None) for f in dataclasses.fields(cls)]
    assert got == fields
    assert cls.__annotations__ == {name: text for name, text, _ in fields}
    assert cls.__hash__ is None


def test_docstrings():
    assert CheckClassResult.__doc__ == "CheckClassResult(action: 'Action', instance: 'Model | None' = None)"
    assert MigrationFile.__doc__.startswith("Data class representing a migration file.")
    assert "Attributes:" in MigrateOperation.__doc__


def test_constructors_do_not_check():
    assert CheckClassResult(Action.NO_ACTION).instance is None
    op = MigrateOperation(OperationTypes.CREATE_CLASS, "Book", "user")
    assert (op.old_schema, op.new_schema) == (None, None)
    with pytest.raises(TypeError):
        CheckClassResult()
    with pytest.raises(TypeError):
        ClassSchema(1, 2, 3)
    with pytest.raises(TypeError):
        ClassSchema(object_schema=1, type=2, extra=3)
