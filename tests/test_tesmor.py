"""BuildMixin: each build step on real application trees, and the calls it makes."""

import importlib
import inspect
import json
import shutil
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest

from recording import Recorder
from vaskor.configs.constants import CORE_SCHEMAS_PATH, TYPE_SCHEMAS_PATH
from vaskor.configs.main import settings as host_settings
from vaskor.mixins import tesmor
from vaskor.mixins.tesmor import BuildMixin, CliMultiFixturesLoader
from vaskor_models.classes.manager import ClassManager
from vaskor_models.classes.model import Model
from vaskor_models.schemas.data_models.schemas_directory import SchemasDirectory
from vaskor_models.schemas.loaders.cli_fixtures_loader import CliFixturesLoader
from vaskor_utils.models.enums import SchemaTypes

CONTRIB = "shop_contrib.catalogue.ShopConfig"


def write(path, text=""):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def schema(path, name, **fields):
    return write(path, json.dumps({"name": name, **fields}))


def tree(root):
    """Relative paths of every entry under root, with each file's text."""
    return {
        str(p.relative_to(root)): (p.read_text() if p.is_file() else None)
        for p in sorted(root.rglob("*"))
        if "__pycache__" not in p.parts
    }


@pytest.fixture
def settings(tmp_path):
    """The host's settings, pointed at a fresh application for one test."""
    saved = dict(vars(host_settings))
    host_settings.reset(app_path=tmp_path / "app")
    yield host_settings
    vars(host_settings).clear()
    vars(host_settings).update(saved)


@pytest.fixture
def site(tmp_path, monkeypatch):
    """A directory on sys.path for contributed packages; forgets them afterwards."""
    site = tmp_path / "site"
    site.mkdir()
    monkeypatch.syspath_prepend(str(site))
    before = set(sys.modules)
    yield site
    for name in set(sys.modules) - before:
        del sys.modules[name]
    importlib.invalidate_caches()


def package(site, dotted, models=True):
    directory = site.joinpath(*dotted.split("."))
    for depth in range(1, len(dotted.split(".")) + 1):
        write(site.joinpath(*dotted.split(".")[:depth]) / "__init__.py")
    if models:
        (directory / "models").mkdir()
    importlib.invalidate_caches()
    return directory


@pytest.fixture
def app(settings, site):
    """A command-line application with one contributed package.

    The application directory holds its schemas, transactions (modules and
    packages), static files, migrations and model directories with fixtures.
    """
    root = settings.APP_PATH
    settings.build_root_path.mkdir(parents=True)
    settings.CONTRIBS = [CONTRIB]
    schema(root / "schemas" / "Book.json", "Book", description="A book")
    schema(root / "schemas" / "OrderLine.json", "OrderLine")
    schema(root / "schemas" / "Product.json", "Product", description="The application's product")
    write(root / "transactions" / "__init__.py", "# app transactions\n")
    write(root / "transactions" / "checkout.py", "CHECKOUT = 1\n")
    write(root / "transactions" / "payments" / "__init__.py")
    write(root / "transactions" / "payments" / "card.py", "CARD = 1\n")
    write(root / "transactions" / "README.txt", "not a transaction")
    write(root / "static" / "robots.txt", "robots")
    write(root / "static" / "css" / "site.css", "css")
    write(root / "migrations" / "0000_initial.py", "initial")
    write(root / "migrations" / "data" / "seed.json", "[]")
    contrib = package(site, "shop_contrib.catalogue")
    schema(contrib / "models" / "Product.json", "Product", description="The contributed product")
    schema(contrib / "models" / "Shelf.json", "Shelf")
    return SimpleNamespace(root=root, contrib=contrib, settings=settings)


@pytest.fixture(autouse=True)
def fresh_class_registry():
    ClassManager.clear()
    yield
    ClassManager.clear()
    for name in [n for n in sys.modules if n.startswith("vaskor_generated_models")]:
        del sys.modules[name]


# ---------------------------------------------------------------- the module and its classes


def test_module_surface():
    names = [n for n in vars(tesmor) if not n.startswith("__")]
    assert names == [
        "importlib", "shutil", "Path", "ClassManager", "SchemasDirectory", "FIXTURES", "MODEL_JSON_FILE",
        "CliFixturesLoader", "CliStaticsLoader", "CliTransactionsLoader", "BuildSchemasManager", "ObjectSchema",
        "SchemaTypes", "classify", "CORE_SCHEMAS_PATH", "TYPE_SCHEMAS_PATH", "settings",
        "CliMultiFixturesLoader", "BuildMixin",
    ]
    assert tesmor.importlib is importlib and tesmor.shutil is shutil and tesmor.Path is Path
    assert tesmor.settings is host_settings and tesmor.TYPE_SCHEMAS_PATH is TYPE_SCHEMAS_PATH

    assert BuildMixin.__bases__ == (object,) and type(BuildMixin) is type
    assert BuildMixin.__doc__ == (
        "Provides methods to build models, transactions, static files, migrations, and fixtures for a CLI application."
    )
    members = [n for n in vars(BuildMixin) if not n.startswith("__")]
    assert members == [
        "build_models", "build_transactions", "build_static_files", "build_migrations", "build_fixtures",
        "_reimport_models",
    ]
    assert isinstance(vars(BuildMixin)["build_models"], classmethod)
    assert all(isinstance(vars(BuildMixin)[n], staticmethod) for n in members[1:])

    assert CliMultiFixturesLoader.__bases__ == (CliFixturesLoader,)
    assert type(CliMultiFixturesLoader) is type(CliFixturesLoader)
    assert [n for n in vars(CliMultiFixturesLoader) if not n.startswith("__") or n == "__init__"] == ["__init__"]
    doc = CliMultiFixturesLoader.__doc__
    assert doc.splitlines()[0] == "Loads multiple fixtures from specified schema directories."
    assert "models_with_fixtures (list[tuple[Path, ObjectSchema]]):" in doc
    assert CliMultiFixturesLoader.__init__.__doc__ is None


APP_ARGS = (
    "\n\n        Args:\n            cli_app_path (Path): The path to the CLI application directory.\n        "
)


@pytest.mark.parametrize(
    "name, signature, doc, varnames",
    [
        ("build_models", "(user_schemas_path: 'Path') -> 'None'",
         "Builds models from the specified user schemas path and predefined schema directories.\n\n"
         "        Args:\n            user_schemas_path (Path): The path to the user schemas directory.\n        ",
         ("cls", "user_schemas_path", "class_manager", "schemas_directories", "contrib_path", "module_path", "_",
          "models_path")),
        ("build_transactions", "(cli_app_path: 'Path') -> 'None'",
         "Builds transactions from the specified CLI application path." + APP_ARGS,
         ("cli_app_path", "transactions_loader", "transactions_path", "item")),
        ("build_static_files", "(cli_app_path: 'Path') -> 'None'",
         "Builds static files from the specified CLI application path." + APP_ARGS,
         ("cli_app_path", "statics_loader", "item", "static_file")),
        ("build_migrations", "(cli_app_path: 'Path') -> 'None'",
         "Builds migrations from the specified CLI application path." + APP_ARGS,
         ("cli_app_path", "migrations_path")),
        ("build_fixtures", "(cli_app_path: 'Path') -> 'None'",
         "Builds fixtures from the specified CLI application path." + APP_ARGS,
         ("cli_app_path", "schemas_dirs", "contrib_path", "module_path", "_", "models_path", "fixtures_loader",
          "target_fixtures_path", "fixtures_path", "files_path")),
        ("_reimport_models", "() -> 'None'", None,
         ("class_manager", "_schema_type", "_models_dir", "_item", "_class_name")),
    ],
)
def test_method_surface(name, signature, doc, varnames):
    method = getattr(BuildMixin, name)
    assert str(inspect.signature(method)) == signature
    assert method.__doc__ == doc
    assert method.__code__.co_varnames == varnames
    assert method.__qualname__ == f"BuildMixin.{name}" and method.__module__ == "vaskor.mixins.tesmor"
    assert getattr(BuildMixin(), name) == method


def test_loader_signature():
    init = CliMultiFixturesLoader.__init__
    assert str(inspect.signature(init)) == "(self, schema_dirs: 'list[Path]') -> 'None'"
    assert init.__code__.co_varnames == ("self", "schema_dirs", "schema_dir", "item")


class MyList(list):
    pass


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: BuildMixin.build_models(), "build_models() takes exactly 2 positional arguments (1 given)"),
        (lambda: BuildMixin.build_models(1, 2), "build_models() takes exactly 2 positional arguments (3 given)"),
        (lambda: BuildMixin().build_models(1, 2), "build_models() takes exactly 2 positional arguments (3 given)"),
        (lambda: BuildMixin.build_models(1, path=1), "build_models() got an unexpected keyword argument 'path'"),
        (lambda: BuildMixin.build_models(1, user_schemas_path=1),
         "build_models() got multiple values for keyword argument 'user_schemas_path'"),
        (lambda: BuildMixin.build_transactions(), "build_transactions() takes exactly 1 positional argument (0 given)"),
        (lambda: BuildMixin.build_static_files(1, 2),
         "build_static_files() takes exactly 1 positional argument (2 given)"),
        (lambda: BuildMixin().build_migrations(1, app=1), "build_migrations() got an unexpected keyword argument 'app'"),
        (lambda: BuildMixin.build_fixtures(app=1), "build_fixtures() takes exactly 1 positional argument (0 given)"),
        (lambda: BuildMixin._reimport_models(1), "_reimport_models() takes no arguments (1 given)"),
        (lambda: BuildMixin()._reimport_models(1, 2), "_reimport_models() takes no arguments (2 given)"),
        (lambda: BuildMixin._reimport_models(x=1), "_reimport_models() takes no keyword arguments"),
        (lambda: BuildMixin._reimport_models(1, x=1), "_reimport_models() takes no keyword arguments"),
        (lambda: CliMultiFixturesLoader(), "__init__() takes exactly 2 positional arguments (1 given)"),
        (lambda: CliMultiFixturesLoader([], []), "__init__() takes exactly 2 positional arguments (3 given)"),
        (lambda: CliMultiFixturesLoader([], dirs=[]), "__init__() got an unexpected keyword argument 'dirs'"),
        (lambda: CliMultiFixturesLoader(None),
         "Argument 'schema_dirs' has incorrect type (expected list, got NoneType)"),
        (lambda: CliMultiFixturesLoader((Path("/x"),)),
         "Argument 'schema_dirs' has incorrect type (expected list, got tuple)"),
        (lambda: CliMultiFixturesLoader(schema_dirs=MyList()),
         "Argument 'schema_dirs' has incorrect type (expected list, got MyList)"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "module, name",
    [
        ("vaskor_models.schemas.loaders.cli_fixtures_loader", "MODEL_JSON_FILE"),
        ("vaskor_models.schemas.loaders.cli_statics_loader", "CliStaticsLoader"),
        ("vaskor_utils.utils.text", "classify"),
        ("vaskor.configs.constants", "TYPE_SCHEMAS_PATH"),
    ],
)
def test_missing_name_fails_the_import(monkeypatch, module, name):
    monkeypatch.delattr(importlib.import_module(module), name)
    monkeypatch.delitem(sys.modules, "vaskor.mixins.tesmor")
    with pytest.raises(ImportError) as info:
        importlib.import_module("vaskor.mixins.tesmor")
    assert str(info.value) == f"cannot import name {name}"


# ---------------------------------------------------------------- build_models


def test_models_end_to_end(app):
    """From the schema files to the classes that the class manager records."""
    models = app.settings.models_root_path
    write(app.settings.schemas_root_path / "Stale.json", "{}")
    write(models / "user" / "stale.py", "raise RuntimeError('a stale model is imported')")

    assert BuildMixin.build_models(app.root / "schemas") is None

    # One module per class, by kind; the stale model is gone.
    assert sorted(str(p.relative_to(models)) for p in models.rglob("*.py")) == [
        "__init__.py",
        "contrib/__init__.py", "contrib/product.py", "contrib/shelf.py",
        "core/__init__.py", "core/group.py", "core/user.py",
        "types/__init__.py", "types/file.py", "types/geolocation.py", "types/object.py",
        "user/__init__.py", "user/book.py", "user/order_line.py", "user/product.py",
    ]
    # The schemas root was wiped and holds the dumped schemas.
    dumped = sorted(p.name for p in app.settings.schemas_root_path.iterdir())
    assert dumped == ["Book.json", "File.json", "Geolocation.json", "Group.json", "Object.json", "OrderLine.json",
                      "Product.json", "Shelf.json", "User.json"]
    # The generated modules were imported: the user's Product, imported after the
    # contributed one, is the class on record.
    recorded = ClassManager.recorded()
    assert sorted(recorded) == ["Book", "File", "Geolocation", "Group", "Object", "OrderLine", "Product", "Shelf",
                                "User"]
    book = recorded["Book"]
    assert issubclass(book, Model) and book.__name__ == "Book" and book.__doc__ == "A book"
    assert book.schema.name == "Book" and book.schema_type is SchemaTypes.USER
    assert Path(sys.modules[book.__module__].__file__) == models / "user" / "book.py"
    assert recorded["Product"].schema_type is SchemaTypes.USER
    assert recorded["Product"].__doc__ == "The application's product"
    assert recorded["Shelf"].schema_type is SchemaTypes.CONTRIB
    assert recorded["Object"].schema_type is SchemaTypes.TYPE


class Manager:
    """Recording stand-in for ClassManager."""

    log = None
    models_dir = Path("/nowhere/models")

    def __init__(self):
        self.log.append(("ClassManager",))

    def generate_models(self, directories):
        self.log.append(("generate_models", directories))

    def import_class(self, class_name, schema_type):
        self.log.append(("import_class", class_name, schema_type))


@pytest.fixture
def fakes(monkeypatch):
    """Every outside call of build_models recorded in one log."""
    log = []

    class Recording(Manager):
        pass

    Recording.log = log

    class Schemas:
        def __init__(self, directories):
            log.append(("BuildSchemasManager", directories))

        def dump_schemas(self, target):
            log.append(("dump_schemas", target))

    class Settings:
        CONTRIBS = []
        reads = 0

        @property
        def schemas_root_path(self):
            Settings.reads += 1
            return Path(f"/build/schemas-{Settings.reads}")

    imported = []
    fake_importlib = SimpleNamespace(
        import_module=lambda name: imported.append(name) or SimpleNamespace(__file__=f"/site/{name}/__init__.py"))
    monkeypatch.setattr(tesmor, "ClassManager", Recording)
    monkeypatch.setattr(tesmor, "BuildSchemasManager", Schemas)
    monkeypatch.setattr(tesmor, "shutil", Recorder(log))
    monkeypatch.setattr(tesmor, "settings", Settings())
    monkeypatch.setattr(tesmor, "importlib", fake_importlib)
    return SimpleNamespace(log=log, settings=tesmor.settings, imported=imported, manager=Recording)


class Mixin(BuildMixin):
    @staticmethod
    def _reimport_models():
        Manager.log.append(("_reimport_models",))


@pytest.mark.parametrize(
    "contribs, extra",
    [
        ([], []),
        (["first.Config", "second.deep.pkg.Config"],
         [SchemasDirectory(path=Path("/site/first/models"), schema_type=SchemaTypes.CONTRIB),
          SchemasDirectory(path=Path("/site/second.deep.pkg/models"), schema_type=SchemaTypes.CONTRIB)]),
    ],
)
def test_build_models_calls_in_order(fakes, contribs, extra):
    fakes.settings.CONTRIBS = contribs
    Manager.log = fakes.log
    Mixin.build_models(Path("/app/schemas"))
    directories = fakes.log[1][1]
    assert fakes.log == [
        ("ClassManager",),
        ("generate_models", directories),
        ("rmtree", (Path("/build/schemas-1"),), {"ignore_errors": True}),
        ("BuildSchemasManager", directories),
        ("dump_schemas", Path("/build/schemas-2")),  # the setting is read anew
        ("_reimport_models",),  # the subclass's, looked up on the class called through
    ]
    assert fakes.log[3][1] is directories and type(directories) is list
    assert directories == [
        SchemasDirectory(path=TYPE_SCHEMAS_PATH, schema_type=SchemaTypes.TYPE),
        SchemasDirectory(path=CORE_SCHEMAS_PATH, schema_type=SchemaTypes.CORE),
        SchemasDirectory(path=Path("/app/schemas"), schema_type=SchemaTypes.USER),
    ] + extra
    assert fakes.imported == [c.rsplit(".", 1)[0] for c in contribs]


def test_build_models_reimports_through_a_new_manager(fakes):
    Manager.log = fakes.log
    BuildMixin().build_models(user_schemas_path=Path("/app/schemas"))
    assert [entry[0] for entry in fakes.log] == [
        "ClassManager", "generate_models", "rmtree", "BuildSchemasManager", "dump_schemas", "ClassManager"]


def test_build_models_uses_rebound_globals(fakes, monkeypatch):
    made = []
    monkeypatch.setattr(tesmor, "SchemasDirectory", lambda **kw: made.append(kw) or len(made))
    monkeypatch.setattr(tesmor, "TYPE_SCHEMAS_PATH", "T")
    monkeypatch.setattr(tesmor, "CORE_SCHEMAS_PATH", "C")
    Manager.log = fakes.log
    Mixin.build_models("U")
    assert made == [
        {"path": "T", "schema_type": SchemaTypes.TYPE},
        {"path": "C", "schema_type": SchemaTypes.CORE},
        {"path": "U", "schema_type": SchemaTypes.USER},
    ]
    assert fakes.log[1] == ("generate_models", [1, 2, 3])


class Boom(Exception):
    pass


def failing(name):
    def fail(*args, **kwargs):
        raise Boom(name)

    return fail


@pytest.mark.parametrize(
    "where, error, message, steps",
    [
        ("nodot", ValueError, "need more than 1 value to unpack", ["ClassManager"]),
        ("import", Boom, "import", ["ClassManager"]),
        ("generate_models", Boom, "generate_models", ["ClassManager"]),
        ("dump_schemas", Boom, "dump_schemas", ["ClassManager", "generate_models", "rmtree", "BuildSchemasManager"]),
    ],
)
def test_build_models_failures_stop_the_build(fakes, monkeypatch, where, error, message, steps):
    Manager.log = fakes.log
    if where == "nodot":
        fakes.settings.CONTRIBS = ["nodot"]
    elif where == "import":
        fakes.settings.CONTRIBS = ["a.b.Config"]
        monkeypatch.setattr(tesmor, "importlib", SimpleNamespace(import_module=failing("import")))
    elif where == "generate_models":
        monkeypatch.setattr(fakes.manager, "generate_models", failing(where))
    else:
        monkeypatch.setattr(tesmor.BuildSchemasManager, "dump_schemas", failing(where))
    with pytest.raises(error) as info:
        Mixin.build_models(Path("/app/schemas"))
    assert str(info.value) == message
    assert [entry[0] for entry in fakes.log] == steps  # in particular no _reimport_models


# ---------------------------------------------------------------- _reimport_models


def test_reimport_order_and_suffix_rule(tmp_path, monkeypatch):
    models = tmp_path / "models"
    for rel in ["types/book.py", "types/__init__.py", "types/shout.PY", "types/notes.txt", "types/Mixed.Py",
                "contrib/product.py", "user/order_line.py", "user/__init__.py", "user/__init__.PY"]:
        write(models / rel)
    (models / "types" / "pkg.py").mkdir()  # a directory whose name ends in ".py"
    log = []

    class Recording(Manager):
        models_dir = models

    Recording.log = log
    monkeypatch.setattr(tesmor, "ClassManager", Recording)
    assert BuildMixin._reimport_models() is None
    # The core directory is missing; the contributed classes come before the user ones.
    assert log == [
        ("ClassManager",),
        ("import_class", "Book", SchemaTypes.TYPE),
        ("import_class", "Product", SchemaTypes.CONTRIB),
        ("import_class", "OrderLine", SchemaTypes.USER),
    ]

    monkeypatch.setattr(tesmor, "classify", lambda stem: f"<{stem}>")
    log.clear()
    BuildMixin()._reimport_models()
    assert [entry[1] for entry in log[1:]] == ["<book>", "<product>", "<order_line>"]


class Text(str):
    """Text of a subclass of str: compared by value, as any text is."""


@pytest.mark.parametrize("suffix, stem, imported", [
    (Text(".py"), Text("book"), True),
    (Text(".txt"), "book", False),
    (".py", Text("__init__"), False),
    (None, "book", False),
])
def test_reimport_compares_text_of_any_kind_by_value(monkeypatch, suffix, stem, imported):
    item = SimpleNamespace(is_file=lambda: True, suffix=suffix, stem=stem)
    missing = SimpleNamespace(exists=lambda: False)
    types_dir = SimpleNamespace(exists=lambda: True, iterdir=lambda: iter([item]))

    class Root:
        def __truediv__(self, name):
            return types_dir if name == "types" else missing

    log = []

    class Listing:
        models_dir = Root()

        def import_class(self, class_name, schema_type):
            log.append((class_name, schema_type))

    monkeypatch.setattr(tesmor, "ClassManager", Listing)
    monkeypatch.setattr(tesmor, "classify", lambda stem: f"<{stem}>")
    BuildMixin._reimport_models()
    assert log == ([("<book>", SchemaTypes.TYPE)] if imported else [])


def test_reimport_stops_at_a_failing_import(tmp_path, monkeypatch):
    models = tmp_path / "models"
    write(models / "types" / "object.py")
    write(models / "core" / "user.py")
    write(models / "user" / "book.py")

    class Failing(Manager):
        models_dir = models
        log = []

        def import_class(self, class_name, schema_type):
            if class_name == "User":
                raise Boom(class_name)
            self.log.append(class_name)

    monkeypatch.setattr(tesmor, "ClassManager", Failing)
    with pytest.raises(Boom):
        BuildMixin._reimport_models()
    assert Failing.log == [("ClassManager",), "Object"]


# ---------------------------------------------------------------- transactions, static files, migrations


def test_transactions(app):
    target = app.settings.transactions_root_path
    write(target / "stale.py", "stale")
    for _ in range(2):
        assert BuildMixin.build_transactions(app.root) is None
        assert tree(target) == {
            "__init__.py": "# app transactions\n",  # the application's own marker replaces the empty one
            "checkout.py": "CHECKOUT = 1\n",
            "payments": None,
            "payments/__init__.py": "",
            "payments/card.py": "CARD = 1\n",
        }


def test_transactions_marker_and_merge(app, monkeypatch):
    (app.root / "transactions" / "__init__.py").unlink()
    target = app.settings.transactions_root_path
    write(target / "payments" / "old.py", "survived")
    # A wipe that cannot remove anything: the copies merge with what survives.
    monkeypatch.setattr(tesmor, "shutil", SimpleNamespace(
        rmtree=lambda path, ignore_errors: None, copytree=shutil.copytree, copy=shutil.copy))
    BuildMixin.build_transactions(cli_app_path=app.root)
    assert tree(target) == {
        "__init__.py": "",
        "checkout.py": "CHECKOUT = 1\n",
        "payments": None,
        "payments/__init__.py": "",
        "payments/card.py": "CARD = 1\n",
        "payments/old.py": "survived",
    }


def test_static_files_are_never_wiped(app):
    target = app.settings.static_root_path
    write(target / "kept.txt", "kept")
    BuildMixin.build_static_files(app.root)
    write(app.root / "static" / "robots.txt", "robots v2")
    (app.root / "static" / "css" / "site.css").unlink()
    BuildMixin.build_static_files(app.root)
    # Every file directly in the build directory under its own name; a file
    # removed from the application stays, a changed one is overwritten.
    assert tree(target) == {"kept.txt": "kept", "robots.txt": "robots v2", "site.css": "css"}


def test_migrations(app):
    target = app.settings.models_root_path.parent / "migrations"
    write(target / "9999_stale.py")
    assert BuildMixin.build_migrations(app.root) is None
    assert tree(target) == {"0000_initial.py": "initial", "data": None, "data/seed.json": "[]"}


def test_migrations_absent_in_the_application(app):
    target = app.settings.models_root_path.parent / "migrations"
    write(target / "0000_kept.py", "kept")
    shutil.rmtree(app.root / "migrations")
    assert BuildMixin.build_migrations(app.root) is None
    assert tree(target) == {"0000_kept.py": "kept"}


def test_migrations_directory_name_read_at_each_use(app, monkeypatch):
    class Settings:
        models_root_path = app.settings.models_root_path
        reads = 0

        @property
        def MIGRATIONS_DIRECTORY_NAME(self):
            Settings.reads += 1
            return "migrations" if Settings.reads != 2 else "built"

    monkeypatch.setattr(tesmor, "settings", Settings())
    BuildMixin.build_migrations(app.root)
    assert Settings.reads == 3
    assert tree(app.settings.models_root_path.parent) == {
        "built": None, "built/0000_initial.py": "initial", "built/data": None, "built/data/seed.json": "[]"}


def test_migrations_file_in_place_of_the_directory(app):
    shutil.rmtree(app.root / "migrations")
    write(app.root / "migrations", "a file")
    target = app.settings.models_root_path.parent / "migrations"
    write(target / "0000_old.py")
    with pytest.raises(NotADirectoryError):
        BuildMixin.build_migrations(app.root)
    assert tree(target) == {}


@pytest.mark.parametrize(
    "method, setting, target",
    [
        ("build_transactions", "transactions_root_path", "missing/transactions"),
        ("build_migrations", "models_root_path", "missing/models"),
        ("build_fixtures", "models_root_path", "missing/models"),
    ],
)
def test_build_directories_are_made_without_parents(app, tmp_path, method, setting, target):
    setattr(app.settings, setting, tmp_path / "out" / target)
    with pytest.raises(FileNotFoundError):
        getattr(BuildMixin, method)(app.root)
    assert not (tmp_path / "out").exists()


def test_static_root_is_made_with_parents(app, tmp_path):
    app.settings.static_root_path = tmp_path / "out" / "deep" / "er" / "static"
    BuildMixin.build_static_files(app.root)
    assert tree(tmp_path / "out") == {
        "deep": None, "deep/er": None, "deep/er/static": None,
        "deep/er/static/robots.txt": "robots", "deep/er/static/site.css": "css",
    }


class FakePath:
    """A path whose answers are given and whose every call is logged."""

    def __init__(self, name, log, answers):
        self.name, self.log, self.answers = name, log, answers

    def __eq__(self, other):
        return isinstance(other, FakePath) and other.name == self.name

    __hash__ = None

    def __repr__(self):
        return f"FakePath({self.name!r})"

    def __truediv__(self, other):
        return FakePath(f"{self.name}/{other}", self.log, self.answers)

    def __getattr__(self, method):
        def call(*args, **kwargs):
            self.log.append((self.name, method, args, kwargs))
            return self.answers.get((self.name, method))

        return call


def test_path_calls(monkeypatch):
    """The path and shutil calls of the three copying steps, in order, with their arguments."""
    log = []
    answers = {("S", "exists"): False, ("A/migrations", "exists"): True, ("pkg", "is_dir"): True,
               ("mod.py", "is_dir"): False, ("logo.png", "read_bytes"): b"png"}
    path = lambda name: FakePath(name, log, answers)  # noqa: E731
    monkeypatch.setattr(tesmor, "settings", SimpleNamespace(
        transactions_root_path=path("T"), static_root_path=path("S"), models_root_path=SimpleNamespace(parent=path("B")),
        MIGRATIONS_DIRECTORY_NAME="migrations"))
    monkeypatch.setattr(tesmor, "shutil", Recorder(log))
    monkeypatch.setattr(tesmor, "CliTransactionsLoader", lambda app: SimpleNamespace(
        iter_transactions=lambda: iter([path("pkg"), path("mod.py")])))
    monkeypatch.setattr(tesmor, "CliStaticsLoader", lambda app: SimpleNamespace(iter_static=lambda: [path("logo.png")]))

    BuildMixin.build_transactions(path("A"))
    assert log == [
        ("rmtree", (path("T"),), {"ignore_errors": True}),
        ("T", "mkdir", (), {"exist_ok": True}),
        ("T/__init__.py", "touch", (), {"exist_ok": True}),
        ("pkg", "is_dir", (), {}),
        ("copytree", (path("pkg"), path("T/pkg")), {"dirs_exist_ok": True}),
        ("mod.py", "is_dir", (), {}),
        ("copy", (path("mod.py"), path("T/mod.py")), {}),
    ]
    log.clear()
    BuildMixin.build_static_files(path("A"))
    assert log == [
        ("S", "exists", (), {}),
        ("S", "mkdir", (), {"parents": True, "exist_ok": True}),
        ("logo.png", "read_bytes", (), {}),
        ("S/logo.png", "write_bytes", (b"png",), {}),
    ]
    log.clear()
    BuildMixin.build_migrations(path("A"))
    assert log == [
        ("A/migrations", "exists", (), {}),
        ("rmtree", (path("B/migrations"),), {"ignore_errors": True}),
        ("B/migrations", "mkdir", (), {"exist_ok": True}),
        ("copytree", (path("A/migrations"), path("B/migrations")), {"dirs_exist_ok": True}),
    ]


class Traced:
    """shutil with every call recorded, then made."""

    def __init__(self, log):
        self.log = log

    def __getattr__(self, name):
        def run(*args, **kwargs):
            self.log.append((name, args, kwargs))
            return getattr(shutil, name)(*args, **kwargs)

        return run


def test_file_system_calls(app, monkeypatch):
    log = []
    monkeypatch.setattr(tesmor, "shutil", Traced(log))
    build, source = app.settings.models_root_path.parent, app.root
    transactions = app.settings.transactions_root_path
    BuildMixin.build_transactions(source)
    assert log == [
        ("rmtree", (transactions,), {"ignore_errors": True}),
        ("copy", (source / "transactions" / "__init__.py", transactions / "__init__.py"), {}),
        ("copy", (source / "transactions" / "checkout.py", transactions / "checkout.py"), {}),
        ("copytree", (source / "transactions" / "payments", transactions / "payments"), {"dirs_exist_ok": True}),
    ]
    log.clear()
    BuildMixin.build_migrations(source)
    assert log == [
        ("rmtree", (build / "migrations",), {"ignore_errors": True}),
        ("copytree", (source / "migrations", build / "migrations"), {"dirs_exist_ok": True}),
    ]
    log.clear()
    BuildMixin.build_static_files(source)
    assert log == []  # static files are read and written whole


def broken_listing(first):
    yield first
    raise Boom("listing")


@pytest.mark.parametrize("step", ["transactions", "static", "reimport", "loader"])
def test_an_error_while_listing_passes_on(app, monkeypatch, step):
    entry = app.root / "transactions" / "checkout.py"
    if step == "transactions":
        monkeypatch.setattr(tesmor, "CliTransactionsLoader", lambda app: SimpleNamespace(
            iter_transactions=lambda: broken_listing(entry)))
        call = lambda: BuildMixin.build_transactions(app.root)  # noqa: E731
    elif step == "static":
        monkeypatch.setattr(tesmor, "CliStaticsLoader", lambda app: SimpleNamespace(
            iter_static=lambda: broken_listing(entry)))
        call = lambda: BuildMixin.build_static_files(app.root)  # noqa: E731
    elif step == "reimport":
        root = SimpleNamespace(exists=lambda: True, iterdir=lambda: broken_listing(entry))
        models = type("Models", (), {"__truediv__": lambda self, kind: root})()
        monkeypatch.setattr(tesmor, "ClassManager", lambda: SimpleNamespace(
            models_dir=models, import_class=lambda *args: None))
        call = BuildMixin._reimport_models
    else:
        plain_file = SimpleNamespace(is_dir=lambda: False)
        root = SimpleNamespace(exists=lambda: True, iterdir=lambda: broken_listing(plain_file))
        call = lambda: CliMultiFixturesLoader([root])  # noqa: E731
    with pytest.raises(Boom) as info:
        call()
    assert str(info.value) == "listing"
