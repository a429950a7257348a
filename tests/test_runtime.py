"""The function objects and classes that every compiled module is made of."""

import ctypes
import importlib
import inspect
import sys
import types

import pytest

from vaskor.migration import bemrith, migrations
from vaskor.migration.executors import drovane
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.migrations import CreateClass, MigrateData, Operation

create_class = StateMigrationExecutor.__dict__["create_class"]


def test_binds_like_a_python_function():
    executor = StateMigrationExecutor(None)
    bound = executor.create_class
    assert isinstance(bound, types.MethodType) and bound.__self__ is executor and bound.__func__ is create_class
    assert create_class.__get__(None, StateMigrationExecutor) is create_class
    assert StateMigrationExecutor.create_class is create_class
    assert type(create_class) is type(migrations.SchemaOperation.__dict__["forward"])
    assert callable(create_class) and "StateMigrationExecutor.create_class" in repr(create_class)


def test_function_attributes():
    f = create_class
    assert (f.__name__, f.__qualname__, f.__module__) == (
        "create_class", "StateMigrationExecutor.create_class", "vaskor.migration.executors.drovane")
    assert f.__globals__ is vars(drovane) and f.__closure__ is None
    assert f.__defaults__ is None and f.__kwdefaults__ is None
    code = f.__code__
    assert isinstance(code, types.CodeType)
    assert (code.co_argcount, code.co_kwonlyargcount) == (5, 0)
    assert code.co_varnames == ("self", "schemas", "class_name", "object_schema", "schema_type")
    f.__dict__["marker"] = 1
    assert f.marker == 1
    del f.__dict__["marker"]


def test_wrapped_kinds():
    noop = MigrateData.__dict__["noop"]
    assert isinstance(noop, staticmethod) and inspect.isfunction(noop.__func__) is False
    assert MigrateData.noop is noop.__func__
    prop = bemrith.MigrationFile.__dict__["is_initial"]
    assert isinstance(prop, property) and prop.fget.__qualname__ == "MigrationFile.is_initial"
    abstract = Operation.__dict__["forward"]
    assert abstract.__isabstractmethod__ is True and abstract.__dict__ == {"__isabstractmethod__": True}


def test_inspect_reads_parameters():
    sig = inspect.signature(StateMigrationExecutor.__init__)
    params = list(sig.parameters.values())
    assert [(p.name, p.kind, p.default, p.annotation) for p in params] == [
        ("self", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty, inspect.Parameter.empty),
        ("schemas", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty, "BaseMigrationSchemas"),
        ("do_fetch_latest_version", inspect.Parameter.KEYWORD_ONLY, True, "bool"),
    ]
    assert sig.return_annotation == "None"
    assert str(inspect.signature(StateMigrationExecutor(None).delete_class)) == (
        "(schemas: 'BaseMigrationSchemas', class_name: 'str', schema_type: 'SchemaTypes') -> 'None'")


def test_keyword_matching():
    class Key(str):
        pass

    executor = StateMigrationExecutor(**{Key("schemas"): "R", "do_fetch_latest_version": False})
    assert (executor.schemas, executor.do_fetch_latest_version) == ("R", False)
    # keywords may fill any positional parameter, in any order
    op = CreateClass(schema_type="user", new_schema={"name": "A"}, class_name="A")
    assert op.backward_args == ["A", "user"]


class Unequal(str):
    """A keyword whose comparison with a parameter's name fails."""

    def __eq__(self, other):
        raise LookupError(f"cannot compare {str(self)!r}")

    __hash__ = str.__hash__


@pytest.mark.parametrize("call", [
    lambda: CreateClass(**{Unequal("class_name"): "A", "new_schema": {}, "schema_type": "user"}),
    lambda: StateMigrationExecutor(**{Unequal("schemas"): "R"}),
], ids=["required", "with-keyword-only"])
def test_a_keyword_whose_comparison_fails_fails_the_call(call):
    with pytest.raises(LookupError, match="cannot compare"):
        call()


def _loader_signature(self, migrations_dir, module_type, module_name=None):
    return migrations_dir, module_type, module_name


@pytest.mark.parametrize("args, kwargs", [
    ((), {"module_type": "T", "migrations_dir": "P"}),
    (("P",), {"module_name": "m", "module_type": "T"}),
    ((), {"module_name": "m", "migrations_dir": "P", "module_type": "T"}),
    (("P",), {"module_type": "T"}),
    (("P", "T"), {"module_name": "m"}),
])
def test_keywords_in_any_order_take_the_defaults_left(args, kwargs):
    from vaskor.migration.soldane import MigrationsLoader

    class Loader(MigrationsLoader):
        def _load_migration_files(self):
            pass

    loader = Loader(*args, **kwargs)
    bound = (loader._migrations_path, loader._module_type, loader._module_name)
    assert bound == _loader_signature(None, *args, **kwargs)


def test_subclass_override_is_used_by_inherited_methods():
    calls = []

    class Tracing(StateMigrationExecutor):
        def buffer_class_migration(self, *args):
            calls.append(args)

    executor = Tracing(None)
    executor.update_class(None, "A", None, "user")
    assert calls == [("A", None, "user")] and executor._buffer == []


def test_classes_are_made_through_the_metaclass():
    import abc
    import enum

    assert type(Operation) is abc.ABCMeta
    assert type(bemrith.ModuleTypes) is type(enum.Enum)
    assert list(vars(CreateClass))[:5] == [
        "__module__", "__doc__", "__annotations__", "forward_method_name", "backward_method_name"]
    assert CreateClass.__qualname__ == "CreateClass" and CreateClass.__module__ == "vaskor.migration.migrations"


def test_missing_global_gives_name_error(monkeypatch):
    monkeypatch.delattr(drovane, "SchemaTypes")
    with pytest.raises(NameError, match="name 'SchemaTypes' is not defined"):
        StateMigrationExecutor(None).create_class(None, "A", None, "user")


def test_import_failure_reaches_the_importer(monkeypatch):
    import importlib
    import sys

    import vaskor_utils.models.enums as enums

    monkeypatch.delattr(enums, "Versions")
    monkeypatch.delitem(sys.modules, "vaskor.migration.executors.drovane")
    with pytest.raises(ImportError) as info:
        importlib.import_module("vaskor.migration.executors.drovane")
    assert str(info.value) == "cannot import name Versions"
    assert info.value.__cause__ is None


def test_code_objects_name_locals_and_mark_generators():
    from vaskor.migration.plindar import JsonClassSchemaLoader

    flush = StateMigrationExecutor.flush_buffer.__code__
    assert flush.co_varnames == (
        "self", "class_name", "object_schema", "schema_type", "_", "base_class_name", "base_class",
        "class_objects", "class_object", "class_version")
    assert flush.co_argcount == 1 and not inspect.isgeneratorfunction(StateMigrationExecutor.flush_buffer)
    assert flush.co_filename == drovane.__file__
    assert inspect.isgeneratorfunction(JsonClassSchemaLoader.iter_app_schemas)
    assert JsonClassSchemaLoader._load_contrib_schemas.__code__.co_varnames == (
        "self", "result", "contrib_path", "module_path", "_", "models_path")
    assert str(inspect.signature(JsonClassSchemaLoader.iter_app_schemas)) == "(self) -> 'Iterator[ClassSchema]'"



@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: CreateClass("A"), "{}() takes exactly 4 positional arguments (2 given)"),
        (lambda: CreateClass("A", {}, "t", x=1), "{}() got an unexpected keyword argument 'x'"),
        (lambda: CreateClass("A", {}, "t", class_name="A"), "{}() got multiple values for keyword argument 'class_name'"),
        (lambda: CreateClass("A", {}, "t", **{"\udc80": 1}), "{}() got an unexpected keyword argument '\udc80'"),
        (lambda: StateMigrationExecutor(), "{}() takes exactly 2 positional arguments (1 given)"),
    ],
)
@pytest.mark.parametrize("name", ["x\ud800", "n\u00e9"], ids=["surrogate", "accent"])
def test_binding_errors_with_any_name(call, text, name, monkeypatch):
    init = call.__code__.co_names[0] == "CreateClass" and CreateClass.__init__ or StateMigrationExecutor.__init__
    monkeypatch.setattr(init, "__name__", name)
    with pytest.raises(TypeError) as info:
        call()
    # a name without a UTF-8 form is kept as it is
    assert str(info.value) == text.format(name)


def test_long_name_without_utf8_form_is_cut_where_the_text_cuts(monkeypatch):
    monkeypatch.setattr(CreateClass.__init__, "__name__", "\udcff" * 300)
    with pytest.raises(TypeError) as info:
        CreateClass("A")
    assert str(info.value) == "\udcff" * 200 + "() takes exactly 4 positional arguments (2 given)"


def interpreter_text(fmt, *args):
    """The text the interpreter's own formatter (PyUnicode_FromFormat) makes."""
    f = ctypes.pythonapi.PyUnicode_FromFormat
    f.restype = ctypes.py_object
    conv = [ctypes.py_object(a) if isinstance(a, str) else ctypes.c_char_p(a) for a in args]
    return f(fmt.encode(), *conv)


@pytest.mark.parametrize("type_name", ["Plain", "x" * 199, "y" * 200, "z" * 201, "w" * 400, "M\u00fcll", "\u4e66" * 300])
def test_exact_type_texts_for_any_type_name(type_name):
    bad = type(type_name, (dict,), {})()
    with pytest.raises(TypeError) as info:
        CreateClass("A", bad, "t")
    assert str(info.value) == interpreter_text(
        "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
        b"new_schema", b"dict", type(bad).__name__.encode())


@pytest.mark.parametrize("name", ["n" * 200, "n" * 201, "n" * 600, "\u00e9" * 150])
def test_binding_texts_for_long_names(name, monkeypatch):
    monkeypatch.setattr(CreateClass.__init__, "__name__", name)
    with pytest.raises(TypeError) as info:
        CreateClass("A")
    assert str(info.value) == interpreter_text("%.200s() takes exactly 4 positional arguments (2 given)", name.encode())
    with pytest.raises(TypeError) as info:
        CreateClass("A", {}, "t", x=1)
    assert str(info.value) == interpreter_text("%s() got an unexpected keyword argument '%U'", name.encode(), "x")


def test_keyword_hook_renaming_the_function():
    init = MigrateData.__init__

    class Key(str):
        def __hash__(self):
            init.__name__ = "x\ud800"
            return str.__hash__(self)

    try:
        with pytest.raises(TypeError) as info:
            init(**{Key("forward_migration"): None})
        assert str(info.value) == "x\ud800() takes exactly 3 positional arguments (0 given)"
    finally:
        init.__name__ = "__init__"


def test_pickled_by_reference():
    import pickle

    for f in (CreateClass.__init__, MigrateData.noop, StateMigrationExecutor.flush_buffer):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            assert pickle.loads(pickle.dumps(f, protocol)) is f


def test_module_attributes_of_functions_and_their_type(monkeypatch):
    assert isinstance(type(create_class).__module__, str)
    assert create_class.__module__ == "vaskor.migration.executors.drovane"
    monkeypatch.setattr(create_class, "__module__", "elsewhere")
    assert create_class.__module__ == "elsewhere" and "__module__" not in create_class.__dict__


def test_modules_have_builtins_and_functions_use_them():
    import builtins

    for module in (bemrith, migrations, drovane):
        assert vars(module)["__builtins__"] is vars(builtins)
    assert create_class.__builtins__ is vars(builtins)


def compiled_modules():
    import importlib.machinery
    from pathlib import Path

    import vaskor

    suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)
    roots = [Path(p) for p in vaskor.__path__]
    return sorted(p for root in roots for p in root.rglob("*") if p.name.endswith(suffixes))


def test_every_module_exports_only_its_init_function():
    import shutil
    import subprocess

    if not shutil.which("nm"):
        pytest.skip("nm is not available")
    modules = compiled_modules()
    assert len(modules) == 29
    for so in modules:
        out = subprocess.run(["nm", "-D", "--defined-only", str(so)], capture_output=True, text=True, check=True)
        exported = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
        assert exported == ["PyInit_" + so.name.split(".")[0]], so.name


@pytest.fixture
def record_classes():
    """bemrith's MigrationFile and a plain dataclass of the same fields; what a test sets on either is
    taken off afterwards (deleted, so that nothing is left in the class's own namespace)."""
    import dataclasses

    fields = [("path", object), ("type", object), ("number", object)]
    fields += [(name, object, dataclasses.field(default=None)) for name in ("module", "applied_at", "stored_address")]
    plain = dataclasses.make_dataclass("MigrationFile", fields)
    ours = bemrith.MigrationFile
    saved = {cls: dict(vars(cls)) for cls in (ours, plain)}
    yield ours, plain
    for cls, namespace in saved.items():
        for name in [n for n in vars(cls) if n not in namespace]:
            delattr(cls, name)
        for name, value in namespace.items():
            if name not in ("__dict__", "__weakref__") and vars(cls).get(name) is not value:
                setattr(cls, name, value)


def outcome(make):
    try:
        made = make()
    except Exception as error:  # noqa: BLE001
        return type(error), str(error)
    return type(made).__name__, vars(made)


# (not __new__: a class whose __new__ is set and deleted again keeps calling it through its type, in
# the interpreter itself, so it cannot be put back)
@pytest.mark.parametrize("change", ["none", "__init__ replaced", "__init__ removed", "subclass"])
def test_a_module_class_is_called_as_a_class_is(record_classes, change):
    def init(self, *args, **kwargs):
        self.seen = (args, kwargs)

    def changed(cls):
        if change == "__init__ replaced":
            cls.__init__ = init
        elif change == "__init__ removed":
            del cls.__init__
        elif change == "subclass":
            return type("MigrationFile", (cls,), {})
        return cls

    ours, plain = (changed(cls) for cls in record_classes)
    calls = [lambda c: c("p", "t", 0), lambda c: c("p", number=1, type="t"), lambda c: c()]
    assert [outcome(lambda: call(ours)) for call in calls] == [outcome(lambda: call(plain)) for call in calls]


def test_a_module_class_without_an_init_of_its_own_is_called_as_a_class_is():
    Migration = migrations.Migration
    plain = type("Migration", (), {})
    for cls in (Migration, plain):
        made = cls()
        assert type(made) is cls and vars(made) == {}
        for call in (lambda: cls(1), lambda: cls(x=1)):
            with pytest.raises(TypeError) as info:
                call()
            assert str(info.value) == "Migration() takes no arguments"
    Migration.__init__ = lambda self, *args: setattr(self, "args", args)
    try:
        assert vars(Migration(1, 2)) == {"args": (1, 2)} and vars(Migration()) == {"args": ()}
    finally:
        del Migration.__init__
    assert vars(Migration()) == {}



def fresh_import(monkeypatch, dotted):
    """A new copy of a compiled module, imported now; the loaded one is put back afterwards."""
    package, _, name = dotted.rpartition(".")
    monkeypatch.setattr(sys.modules[package], name, sys.modules[dotted])
    monkeypatch.delitem(sys.modules, dotted)
    return importlib.import_module(dotted)


def init_executor(cls):
    made = cls.__new__(cls)
    cls.__init__(made, "schemas", do_fetch_latest_version=False)
    return made


# Every class whose methods call super(): a call of such a method on the class
# while it is being created (from a base's __init_subclass__), giving an
# instance, and what that instance holds when the call went through super().
SUPER_CALLERS = [
    pytest.param("vaskor.migration.executors.drovane", "StateMigrationExecutor", init_executor,
                 {"schemas": "schemas", "do_fetch_latest_version": False, "_buffer": []},
                 id="StateMigrationExecutor.__init__"),
]


@pytest.mark.parametrize("module, name, run, state", SUPER_CALLERS)
def test_super_knows_the_class_while_it_is_created(monkeypatch, module, name, run, state):
    made = []
    base = sys.modules[module].__dict__[name].__bases__[0]
    monkeypatch.setattr(base, "__init_subclass__", classmethod(lambda cls, **kw: made.append(run(cls))),
                        raising=False)
    cls = getattr(fresh_import(monkeypatch, module), name)
    assert [type(m) for m in made] == [cls] and vars(made[0]) == state
    assert "__classcell__" not in vars(cls)


def test_a_metaclass_that_drops_the_class_cell_fails_the_class(monkeypatch):
    import vaskor.migration.executors.base as executors

    class Dropping(type(executors.BaseMigrationExecutor)):
        def __new__(meta, name, bases, ns):
            return super().__new__(meta, name, bases, {k: v for k, v in ns.items() if k != "__classcell__"})

    base = Dropping("BaseMigrationExecutor", (executors.BaseMigrationExecutor,), {})
    monkeypatch.setattr(executors, "BaseMigrationExecutor", base)
    with pytest.raises(RuntimeError) as info:
        fresh_import(monkeypatch, "vaskor.migration.executors.drovane")
    assert str(info.value).startswith(
        "__class__ not set defining 'StateMigrationExecutor' as <class 'vaskor.migration.executors.drovane."
        "StateMigrationExecutor'>. Was __classcell__ propagated to type.__new__?")


def test_the_metaclass_is_handed_the_namespace_a_class_statement_makes(monkeypatch):
    import vaskor.migration.executors.base as executors

    seen = {}

    class Recording(type(executors.BaseMigrationExecutor)):
        def __new__(meta, name, bases, ns):
            if name == "StateMigrationExecutor":
                seen.update(keys=list(ns), module=ns["__module__"], qualname=ns["__qualname__"], doc=ns.get("__doc__"))
            return super().__new__(meta, name, bases, ns)

    base = Recording("BaseMigrationExecutor", (executors.BaseMigrationExecutor,), {})
    monkeypatch.setattr(executors, "BaseMigrationExecutor", base)
    cls = fresh_import(monkeypatch, "vaskor.migration.executors.drovane").StateMigrationExecutor
    assert seen["keys"][:2] == ["__module__", "__qualname__"] and seen["keys"][-1] == "__classcell__"
    assert (seen["module"], seen["qualname"], seen["doc"]) == (
        "vaskor.migration.executors.drovane", "StateMigrationExecutor", cls.__doc__)
