"""JsonClassSchemaLoader: lazy reading, enrichment and contributed schemas."""

import collections.abc
import gc
import importlib
import inspect
import json
import sys
import weakref
from abc import ABCMeta
from pathlib import Path
from types import SimpleNamespace

import pytest

from vaskor.configs.main import settings as host_settings
from vaskor.migration import plindar
from vaskor.migration.bemrith import ClassSchema, ModuleTypes
from vaskor.migration.plindar import BaseClassSchemaLoader, JsonClassSchemaLoader
from vaskor_models.schemas.mixins.enrich_schemas_mixin import EnrichSchemasMixin
from vaskor_utils.models.data_models.schema import ObjectSchema

TYPES, CORE, USER = Path("/fake/types"), Path("/fake/core"), Path("/fake/user")


@pytest.fixture
def packages(tmp_path, monkeypatch):
    """Makes importable packages under a temporary sys.path entry."""
    site = tmp_path / "site"
    site.mkdir()
    monkeypatch.syspath_prepend(str(site))
    made = []

    def make(dotted, models=True, init=True):
        directory = site.joinpath(*dotted.split("."))
        directory.mkdir(parents=True, exist_ok=True)
        for depth in range(1, len(dotted.split(".")) + 1):
            package = site.joinpath(*dotted.split(".")[:depth])
            if init and not (package / "__init__.py").exists():
                (package / "__init__.py").write_text(f"IMPORTED = {dotted!r}\n")
        if models:
            (directory / "models").mkdir(exist_ok=True)
        made.append(dotted.split(".")[0])
        importlib.invalidate_caches()
        return directory

    yield make
    for name in list(sys.modules):
        if name.split(".")[0] in made:
            del sys.modules[name]


class World:
    """Recording fakes for every outside call of the loader."""

    def __init__(self, monkeypatch):
        self.log = []
        self.schemas = {}
        self.result = None
        world = self

        class Manager:
            @staticmethod
            def load_schemas_from_path(path):
                world.log.append(("load", path))
                return tuple(world.schemas.get(path, ()))

        self.settings = SimpleNamespace(CONTRIBS=[])
        monkeypatch.setattr(plindar, "BuildSchemasManager", Manager)
        monkeypatch.setattr(plindar, "settings", self.settings)
        monkeypatch.setattr(plindar, "TYPE_SCHEMAS_PATH", TYPES)
        monkeypatch.setattr(plindar, "CORE_SCHEMAS_PATH", CORE)

    def enrich(self, *args, **kwargs):
        self.log.append(("enrich", args, list(kwargs)))
        self.kwargs = kwargs
        result = self.result
        if callable(result):
            result = result()
        if isinstance(result, BaseException):
            raise result
        return result if result is not None else ([], [], [], kwargs["user_schemas"])

    def loader(self, *args, **kwargs):
        loader = JsonClassSchemaLoader(USER, *args, **kwargs)
        loader.enrich_configs = self.enrich
        return loader


@pytest.fixture
def world(monkeypatch):
    return World(monkeypatch)


def write_schema(directory, name, **fields):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / f"{name}.json").write_text(json.dumps({"name": name, **fields}))


# ---------------------------------------------------------------- with the real host


def test_loads_and_enriches_real_schema_files(tmp_path, packages, monkeypatch):
    user = tmp_path / "schemas"
    write_schema(user, "Product")
    write_schema(user, "Author", meta_class="Object")
    write_schema(user, "Group")
    shop = packages("shop_contrib.catalogue")
    write_schema(shop / "models", "Product", meta_class="Item")
    monkeypatch.setattr(host_settings, "CONTRIBS", ["shop_contrib.catalogue.ShopConfig"])

    records = list(JsonClassSchemaLoader(user).iter_app_schemas())
    assert [(r.object_schema.name, r.object_schema.meta_class, r.type) for r in records] == [
        ("Author", "Object", ModuleTypes.APP),
        ("Group", "Object", ModuleTypes.APP),
        ("Product", "Item", ModuleTypes.APP),
    ]
    assert all(type(r) is ClassSchema and type(r.object_schema) is ObjectSchema for r in records)
    core = list(JsonClassSchemaLoader(user, module_type=ModuleTypes.CORE).iter_app_schemas())
    assert {r.type for r in core} == {ModuleTypes.CORE}


# ---------------------------------------------------------------- the generator


def test_nothing_happens_before_the_first_item(world, packages):
    packages("lazy_contrib")
    world.settings.CONTRIBS = ["lazy_contrib.Config"]
    loader = world.loader()
    generator = loader.iter_app_schemas()
    assert world.log == []
    assert "lazy_contrib" not in sys.modules
    assert list(generator) == []
    assert "lazy_contrib" in sys.modules
    assert [entry[0] for entry in world.log] == ["load", "load", "load", "load", "enrich"]


def test_order_of_the_reads_and_the_enrich_call(world, packages):
    first = packages("first_contrib")
    second = packages("second_contrib.deep.pkg", models=False)
    world.settings.CONTRIBS = ["first_contrib.Config", "second_contrib.deep.pkg.Config"]
    world.schemas = {
        TYPES: ["t"], CORE: ["c"], USER: ["u1", "u2"],
        first / "models": ["a1", "a2"], second / "models": ["b1"],
    }
    list(world.loader().iter_app_schemas())
    assert world.log == [
        ("load", TYPES),
        ("load", CORE),
        ("load", first / "models"),
        ("load", second / "models"),  # not created: given to the manager all the same
        ("load", USER),
        ("enrich", (), ["type_schemas", "core_schemas", "contrib_schemas", "user_schemas"]),
    ]
    assert world.kwargs == {
        "type_schemas": ["t"], "core_schemas": ["c"],
        "contrib_schemas": ["a1", "a2", "b1"], "user_schemas": ["u1", "u2"],
    }
    assert all(type(v) is list for v in world.kwargs.values())
    assert sys.modules["second_contrib.deep.pkg"].IMPORTED == "second_contrib.deep.pkg"


def test_each_contributed_models_path_lives_until_the_next_one_replaces_it(world, packages, monkeypatch):
    """As the loop variable of `for contrib_path in settings.CONTRIBS` would: made, read, then let go when the
    next one is made, the last one when the loop is over."""
    events = []

    class Tracked:
        def __init__(self, text):
            self.text = text

        @property
        def parent(self):
            return Tracked(self.text.rsplit("/", 1)[0])

        def __truediv__(self, name):
            made = Tracked(f"{self.text}/{name}")
            events.append(("made", made.text.split("/")[-2]))
            return made

        def __del__(self):
            if self.text.endswith("/models"):
                events.append(("gone", self.text.split("/")[-2]))

    for name in ("keep_one", "keep_two"):
        packages(name)
    world.settings.CONTRIBS = ["keep_one.Config", "keep_two.Config"]
    monkeypatch.setattr(plindar, "Path", Tracked)
    monkeypatch.setattr(plindar, "BuildSchemasManager",
                        SimpleNamespace(load_schemas_from_path=lambda path: events.append(("read", path.text
                                                                                           .split("/")[-2])) or ()))
    assert world.loader()._load_contrib_schemas() == []
    assert events == [("made", "keep_one"), ("read", "keep_one"), ("made", "keep_two"), ("gone", "keep_one"),
                      ("read", "keep_two"), ("gone", "keep_two")]


def test_no_contribs_gives_an_empty_list(world):
    list(world.loader().iter_app_schemas())
    assert world.kwargs["contrib_schemas"] == []


def test_every_generator_reads_everything_again(world, packages):
    loader = world.loader()
    list(loader.iter_app_schemas())
    assert len(world.log) == 4
    path = packages("later_contrib")
    world.settings.CONTRIBS = ["later_contrib.Config"]
    loader.schemas_root_path = Path("/elsewhere")
    world.log.clear()
    list(loader.iter_app_schemas())
    assert world.log[:-1] == [("load", TYPES), ("load", CORE), ("load", path / "models"), ("load", Path("/elsewhere"))]


def test_records_follow_the_fourth_item(world):
    world.result = (None, "anything", 3, ["s1", "s2", "s3"])
    loader = world.loader(ModuleTypes.CONTRIB)
    generator = loader.iter_app_schemas()
    assert next(generator) == ClassSchema(object_schema="s1", type=ModuleTypes.CONTRIB)
    loader.module_type = ModuleTypes.CORE  # read anew for every item
    assert list(generator) == [ClassSchema("s2", ModuleTypes.CORE), ClassSchema("s3", ModuleTypes.CORE)]
    assert [e[0] for e in world.log] == ["load"] * 3 + ["enrich"]


@pytest.mark.parametrize("kind", ["list", "tuple", "iterator", "list subclass"])
def test_the_loop_reads_what_the_schemas_are_as_a_for_loop_does(world, kind):
    # A list is read as its own iterator reads it: items appended meanwhile are met.
    class Grown(list):
        pass

    schemas = ["s1", "s2"]
    made = {"list": lambda: schemas, "tuple": lambda: tuple(schemas), "iterator": lambda: iter(schemas),
            "list subclass": lambda: Grown(schemas)}[kind]
    loader = world.loader()
    loader._enriched_user_schemas = made
    generator = loader.iter_app_schemas()
    assert next(generator).object_schema == "s1"
    schemas.append("s3")
    rest = [r.object_schema for r in generator]
    assert rest == {"list": ["s2", "s3"], "tuple": ["s2"], "iterator": ["s2", "s3"], "list subclass": ["s2"]}[kind]
    schemas.append("s4")
    assert list(generator) == []


def test_a_loop_over_nothing_iterable_fails_as_a_for_loop_does(world):
    loader = world.loader()
    loader._enriched_user_schemas = lambda: None
    with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
        next(loader.iter_app_schemas())


def test_records_made_through_the_module_global(world, monkeypatch):
    made = []
    monkeypatch.setattr(plindar, "ClassSchema", lambda *a, **k: made.append((a, k)) or len(made))
    world.result = ([], [], [], ["s"])
    assert list(world.loader().iter_app_schemas()) == [1]
    assert made == [((), {"object_schema": "s", "type": ModuleTypes.APP})]


def record_classes():
    import abc
    import dataclasses

    class Plain:
        def __init__(self, object_schema, type):
            self.object_schema, self.type = object_schema, type

    class Keywords:
        def __init__(self, **kwargs):
            self.kwargs = kwargs

    class GivesValue:
        def __init__(self, **kwargs):
            return 1

    class Fails:
        def __init__(self, **kwargs):
            raise ValueError("bad record")

    class WrongNames:
        def __init__(self, schema, kind):
            pass

    class Callable:
        def __call__(self, **kwargs):
            Unbound.seen = kwargs

    class Unbound:
        __init__ = Callable()

    class Static:
        @staticmethod
        def __init__(**kwargs):
            Static.seen = kwargs

    class Abstract(abc.ABC):
        def __init__(self, **kwargs):
            pass

        @abc.abstractmethod
        def m(self):
            pass

    class Made:
        def __new__(cls, **kwargs):
            made = super().__new__(cls)
            made.new = kwargs
            return made

        def __init__(self, **kwargs):
            self.init = kwargs

    class Meta(type):
        def __call__(cls, **kwargs):
            return ("meta", kwargs)

    class ByMeta(metaclass=Meta):
        pass

    class Mapping(dict):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)

    class Removes:
        def __init__(self, **kwargs):
            del Removes.__init__
            self.kwargs = kwargs

    @dataclasses.dataclass(slots=True)
    class Slotted:
        object_schema: object
        type: object

    return [Plain, Keywords, GivesValue, Fails, WrongNames, Unbound, Static, Abstract, Made, ByMeta, Mapping,
            Removes, Slotted, ClassSchema]


def outcome(make):
    try:
        made = make()
    except Exception as error:  # noqa: BLE001
        return type(error), str(error)
    state = made if isinstance(made, (tuple, dict)) else {
        name: getattr(made, name) for name in dir(made) if not name.startswith("__")}
    return type(made), state


@pytest.mark.parametrize("cls", record_classes(), ids=lambda c: c.__name__)
def test_a_record_class_is_called_as_the_interpreter_calls_it(world, monkeypatch, cls):
    init = vars(cls).get("__init__")
    direct = outcome(lambda: cls(object_schema="s", type=ModuleTypes.APP))
    if init is not None and "__init__" not in vars(cls):
        cls.__init__ = init  # (put back what the direct call took away)
    monkeypatch.setattr(plindar, "ClassSchema", cls)
    world.result = ([], [], [], ["s"])
    assert outcome(lambda: next(world.loader().iter_app_schemas())) == direct


def test_a_failing_record_finishes_the_generator(world):
    world.result = ([], [], [], ["s1", "s2"])
    loader = world.loader()
    generator = loader.iter_app_schemas()
    next(generator)
    del loader.module_type
    with pytest.raises(AttributeError):
        next(generator)
    with pytest.raises(StopIteration):
        next(generator)


@pytest.mark.parametrize(
    "result, error, message",
    [
        (([], [], [], [], []), ValueError, "too many values to unpack (expected 4)"),
        (lambda: iter([[], [], [], [], []]), ValueError, "too many values to unpack (expected 4)"),
        (([], [], []), ValueError, "need more than 3 values to unpack"),
        (lambda: iter([[]]), ValueError, "need more than 1 value to unpack"),
        ((), ValueError, "need more than 0 values to unpack"),
        (lambda: 42, TypeError, "'int' object is not iterable"),
        (([], [], [], ("s",)), TypeError, "Expected list, got tuple"),
        (([], [], [], "s"), TypeError, "Expected list, got str"),
        (([], [], [], None), TypeError, "'NoneType' object is not iterable"),
        (lambda: iter([[], [], [], []] + [StopIteration]), None, None),
    ],
)
def test_result_unpacking_and_return_check(world, result, error, message):
    if error is None:  # an iterator of exactly four items that then stops: fine
        world.result = lambda: iter([[], [], [], ["s"]])
        assert [r.object_schema for r in world.loader().iter_app_schemas()] == ["s"]
        return
    world.result = result
    generator = world.loader().iter_app_schemas()
    with pytest.raises(error) as info:
        next(generator)
    assert str(info.value) == message
    with pytest.raises(StopIteration):
        next(generator)


def test_enriched_user_schemas_returns_the_fourth_item(world):
    world.result = ("a", "b", "c", ["d"])
    assert world.loader()._enriched_user_schemas() == ["d"]
    world.result = ("a", "b", "c", None)
    assert world.loader()._enriched_user_schemas() is None


def test_stop_iteration_inside_becomes_runtime_error(world):
    world.result = StopIteration("inner")
    generator = world.loader().iter_app_schemas()
    with pytest.raises(RuntimeError) as info:
        next(generator)
    assert str(info.value) == "generator raised StopIteration"
    assert type(info.value.__context__) is StopIteration
    assert str(info.value.__context__) == "inner"


# ---------------------------------------------------------------- the contributed-models rule


def test_contrib_rule_failures(world, packages):
    packages("nsonly_contrib", models=False, init=False)  # namespace package: __file__ is None
    with pytest.raises(TypeError) as no_path:  # the path type's own text, which differs between versions
        Path(None)
    cases = [
        (["nodot"], ValueError, "need more than 1 value to unpack"),
        (["missing_contrib_xyz.Config"], ModuleNotFoundError, "No module named 'missing_contrib_xyz'"),
        (["nsonly_contrib.Config"], TypeError, str(no_path.value)),
    ]
    for contribs, error, message in cases:
        world.log.clear()
        world.settings.CONTRIBS = contribs
        with pytest.raises(error) as info:
            next(world.loader().iter_app_schemas())
        assert str(info.value) == message
        assert world.log == [("load", TYPES), ("load", CORE)]


def test_contribs_read_at_each_use(world, monkeypatch):
    class Settings:
        reads = 0

        @property
        def CONTRIBS(self):
            Settings.reads += 1
            return iter(())

    monkeypatch.setattr(plindar, "settings", Settings())
    loader = world.loader()
    list(loader.iter_app_schemas())
    list(loader.iter_app_schemas())
    assert Settings.reads == 2


def test_contrib_rule_uses_module_globals(world, monkeypatch, packages):
    imported = []
    fake_importlib = SimpleNamespace(
        import_module=lambda name: imported.append(name) or SimpleNamespace(__file__="/x/y/mod.py")
    )
    monkeypatch.setattr(plindar, "importlib", fake_importlib)
    world.settings.CONTRIBS = ("a.b.Config", "a.b.c.Config")
    list(world.loader().iter_app_schemas())
    assert imported == ["a.b", "a.b.c"]
    assert world.log[2:4] == [("load", Path("/x/y/models"))] * 2


# ---------------------------------------------------------------- methods and overrides


def test_load_schemas_static(world):
    shared = ["x"]
    world.schemas = {Path("/p"): shared}
    for call in (
        lambda: JsonClassSchemaLoader._load_schemas(Path("/p")),
        lambda: JsonClassSchemaLoader._load_schemas(schemas_path=Path("/p")),
        lambda: JsonClassSchemaLoader(USER)._load_schemas(Path("/p")),
    ):
        got = call()
        assert got == ["x"] and type(got) is list and got is not shared
    with pytest.raises(TypeError) as info:
        JsonClassSchemaLoader._load_schemas()
    assert str(info.value) == "_load_schemas() takes exactly 1 positional argument (0 given)"


def test_subclass_overrides_are_used(world):
    class Loader(JsonClassSchemaLoader):
        def _load_schemas(self, path):
            world.log.append(("mine", path))
            return [str(path)]

        def _load_contrib_schemas(self):
            return ["contrib"]

    loader = Loader(USER)
    loader.enrich_configs = world.enrich
    list(loader.iter_app_schemas())
    assert world.kwargs == {
        "type_schemas": [str(TYPES)], "core_schemas": [str(CORE)],
        "contrib_schemas": ["contrib"], "user_schemas": [str(USER)],
    }


def test_constructor(world):
    loader = JsonClassSchemaLoader(USER)
    assert vars(loader) == {"schemas_root_path": USER, "module_type": ModuleTypes.APP}
    assert list(vars(JsonClassSchemaLoader(module_type=ModuleTypes.CORE, schemas_root_path=USER))) == [
        "schemas_root_path", "module_type"
    ]
    assert world.log == []
    for call, message in [
        (lambda: JsonClassSchemaLoader(), "__init__() takes at least 2 positional arguments (1 given)"),
        (lambda: JsonClassSchemaLoader(1, 2, 3), "__init__() takes at most 3 positional arguments (4 given)"),
        (lambda: JsonClassSchemaLoader(1, schemas_root_path=2), "__init__() got multiple values for keyword argument 'schemas_root_path'"),
        (lambda: JsonClassSchemaLoader(1, type=2), "__init__() got an unexpected keyword argument 'type'"),
        (lambda: loader.iter_app_schemas(1), "iter_app_schemas() takes no arguments (1 given)"),
    ]:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message


def test_abstract_base():
    with pytest.raises(TypeError, match="abstract"):
        BaseClassSchemaLoader()

    class Partial(BaseClassSchemaLoader):
        pass

    with pytest.raises(TypeError, match="abstract"):
        Partial()

    class Loader(BaseClassSchemaLoader):
        def iter_app_schemas(self):
            return super().iter_app_schemas()

    assert Loader().iter_app_schemas() is None


def test_class_surface():
    assert type(BaseClassSchemaLoader) is ABCMeta and BaseClassSchemaLoader.__doc__ is None
    assert BaseClassSchemaLoader.__abstractmethods__ == frozenset({"iter_app_schemas"})
    abstract = vars(BaseClassSchemaLoader)["iter_app_schemas"]
    assert abstract.__isabstractmethod__ is True
    assert abstract.__annotations__ == {"return": "Iterator[ClassSchema]"}

    cls = JsonClassSchemaLoader
    assert cls.__bases__ == (EnrichSchemasMixin, BaseClassSchemaLoader)
    assert cls.__doc__.splitlines()[0] == "Loads and enriches JSON class schemas from a specified root path."
    assert "Attributes:" in cls.__doc__
    assert [n for n in vars(cls) if not n.startswith("__") and n != "_abc_impl" or n == "__init__"] == [
        "__init__", "iter_app_schemas", "_enriched_user_schemas", "_load_schemas", "_load_contrib_schemas"
    ]
    assert isinstance(vars(cls)["_load_schemas"], staticmethod)
    assert str(inspect.signature(cls.__init__)) == (
        "(self, schemas_root_path: 'Path', module_type: 'ModuleTypes' = <ModuleTypes.APP: 'APP'>) -> 'None'"
    )
    assert cls.__init__.__defaults__[0] is ModuleTypes.APP
    assert str(inspect.signature(cls._load_schemas)) == "(schemas_path: 'Path') -> 'list[ObjectSchema]'"
    assert cls.iter_app_schemas.__doc__.splitlines()[0] == "Iterates over the application schemas."
    assert "Yields:" in cls.iter_app_schemas.__doc__
    for name in ("_enriched_user_schemas", "_load_contrib_schemas"):
        assert getattr(cls, name).__annotations__ == {"return": "list[ObjectSchema]"}
        assert getattr(cls, name).__doc__ is None
    assert cls.iter_app_schemas.__annotations__ == {"return": "Iterator[ClassSchema]"}
    assert plindar.importlib is importlib and plindar.Path is Path and plindar.Iterator is collections.abc.Iterator


# ---------------------------------------------------------------- the generator protocol


def test_generator_protocol(world):
    world.result = ([], [], [], ["s1", "s2", "s3"])
    loader = world.loader()
    generator = loader.iter_app_schemas()
    assert isinstance(generator, collections.abc.Generator)
    assert iter(generator) is generator
    assert generator.__name__ == "iter_app_schemas"
    assert generator.__qualname__ == "JsonClassSchemaLoader.iter_app_schemas"
    assert generator.gi_running is False

    with pytest.raises(TypeError, match="^can't send non-None value to a just-started generator$"):
        generator.send(1)
    assert world.log == []  # still not started
    assert generator.send(None).object_schema == "s1"
    assert generator.send("ignored").object_schema == "s2"
    generator.close()
    with pytest.raises(StopIteration):
        next(generator)
    generator.close()

    generator = loader.iter_app_schemas()
    next(generator)
    with pytest.raises(KeyError):
        generator.throw(KeyError("k"))
    with pytest.raises(StopIteration):
        generator.send(None)
    with pytest.raises(ValueError, match="again"):
        generator.throw(ValueError("again"))

    generator = loader.iter_app_schemas()
    with pytest.raises(KeyError):
        generator.throw(KeyError)  # a just-started generator finishes too
    assert list(generator) == []


@pytest.mark.parametrize("route", ["loader", "iterator", "no cycle"])
def test_a_cycle_through_a_started_generator_is_collected(world, route):
    # The generator holds its loader and the iterator over the schemas; a
    # cycle through either is found by the collector.  Without a cycle, the
    # generator's release alone releases them.
    class Token:
        pass

    token = Token()
    alive = weakref.ref(token)
    schemas = ["s1", "s2"]
    world.result = ([], [], [], schemas)
    loader = world.loader()
    generator = loader.iter_app_schemas()
    next(generator)
    if route == "loader":
        loader.cycle = (generator, token)
    elif route == "iterator":
        schemas.append((generator, token))
    else:
        loader.token = token
    world.result = None
    del token, schemas, loader, generator
    if route != "no cycle":
        gc.collect()
    assert alive() is None


@pytest.mark.filterwarnings("ignore:the \\(type, exc, tb\\) signature:DeprecationWarning")
@pytest.mark.parametrize("hook", ["__instancecheck__", "__subclasscheck__"])
def test_throw_tests_the_value_as_the_interpreter_does(world, hook):
    def refuse(cls, other):
        raise ZeroDivisionError("no test")

    Odd = type("Refusing", (type,), {hook: refuse})("Odd", (Exception,), {})

    def python_generator():
        yield 1

    def outcome(generator):
        try:
            generator.throw(Odd, ValueError("v"))
        except BaseException as e:
            return type(e).__name__, repr(e.args)

    assert outcome(world.loader().iter_app_schemas()) == outcome(python_generator())


class RefusedByItsInit(Exception):
    def __init__(self, *args):
        raise LookupError("made no exception")


@pytest.mark.filterwarnings("ignore:the \\(type, exc, tb\\) signature:DeprecationWarning")
@pytest.mark.parametrize(
    "args", [(), (KeyError, None, None, None), (5,), (KeyError, None, 5), (KeyError("k"), 1), (KeyError, ("a", "b")),
             (RefusedByItsInit,), (RefusedByItsInit, "v")])
def test_throw_arguments_as_the_interpreter_checks_them(world, args):
    def python_generator():
        yield 1

    def outcome(generator):
        try:
            generator.throw(*args)
        except BaseException as e:
            return type(e).__name__, str(e)

    assert outcome(world.loader().iter_app_schemas()) == outcome(python_generator())


@pytest.mark.parametrize("reenter_by", [next, lambda g: g.send(None), lambda g: g.throw(KeyError("k")), lambda g: g.close()],
                         ids=["next", "send", "throw", "close"])
def test_generator_running_state(world, reenter_by):
    seen = []

    def reenter():
        seen.append(generator.gi_running)
        with pytest.raises(ValueError, match="^generator already executing$"):
            reenter_by(generator)
        return ([], [], [], ["s"])

    world.result = reenter
    generator = world.loader().iter_app_schemas()
    assert [r.object_schema for r in generator] == ["s"]
    assert seen == [True]
    assert generator.gi_running is False
