"""Allocation checks for the build mixin, the fixtures loader and the class-versions mixin.

Paths with outside calls faked run 10^5 times; paths that copy real trees run
10^3 times, and the full model build (generating and importing modules) 250
times after as many to warm the host's caches, the file system dominating.
"""

import json
import shutil
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest
from pydantic import ValidationError

from leakcheck import assert_flat, swallow
from vaskor.mixins import ferrowin, tesmor
from vaskor.mixins.ferrowin import ClassVersionsMixin
from vaskor.mixins.tesmor import BuildMixin, CliMultiFixturesLoader
from vaskor_models.classes.manager import GENERATED_PACKAGE, ClassManager
from vaskor_utils.models.data_models.schema import ObjectSchema

IO_RUNS = 1_000


def write(path, text=""):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def model(directory, name, fixture="[]"):
    write(directory / "model.json", json.dumps({"name": name}))
    write(directory / "fixtures" / f"{name.lower()}s.json", fixture)
    write(directory / "fixtures" / "files" / name / "a.txt", "a")


class Boom(Exception):
    pass


def boom(*args, **kwargs):
    raise Boom()


@pytest.fixture
def app(tmp_path, monkeypatch):
    """An application tree, a contributed package and settings pointing into tmp_path."""
    root = tmp_path / "app"
    write(root / "schemas" / "Book.json", json.dumps({"name": "Book"}))
    write(root / "transactions" / "checkout.py", "X = 1")
    write(root / "transactions" / "payments" / "__init__.py")
    write(root / "static" / "robots.txt", "robots")
    write(root / "migrations" / "0000_initial.py")
    model(root / "book", "Book")
    site = tmp_path / "site"
    write(site / "leak_mixins_contrib" / "__init__.py")
    write(site / "leak_mixins_contrib" / "models" / "Shelf.json", json.dumps({"name": "Shelf"}))
    model(site / "leak_mixins_contrib" / "models" / "shelf", "Shelf")
    (site / "leak_mixins_ns").mkdir()  # namespace package: its __file__ is None
    monkeypatch.syspath_prepend(str(site))
    build = tmp_path / "build"
    build.mkdir()
    settings = SimpleNamespace(
        CONTRIBS=["leak_mixins_contrib.Config"], MIGRATIONS_DIRECTORY_NAME="migrations",
        models_root_path=build / "models", schemas_root_path=build / "schemas",
        transactions_root_path=build / "transactions", static_root_path=build / "static")
    monkeypatch.setattr(tesmor, "settings", settings)
    yield SimpleNamespace(root=root, build=build, settings=settings, tmp=tmp_path)
    for name in [n for n in sys.modules if n.startswith(("leak_mixins_", GENERATED_PACKAGE))]:
        del sys.modules[name]
    ClassManager.clear()


def test_build_steps_on_real_trees(app):
    def build():
        BuildMixin.build_transactions(app.root)
        shutil.rmtree(app.settings.static_root_path, ignore_errors=True)  # made anew each time
        BuildMixin.build_static_files(app.root)
        BuildMixin.build_migrations(app.root)
        BuildMixin.build_fixtures(cli_app_path=app.root)

    assert_flat(build, runs=IO_RUNS)
    empty = app.tmp / "empty"
    empty.mkdir()
    assert_flat(lambda: (BuildMixin.build_migrations(empty), BuildMixin.build_fixtures(empty)), runs=IO_RUNS)


def test_build_models_on_real_trees(app, monkeypatch):
    monkeypatch.setattr(ClassManager, "__init__", lambda self: setattr(self, "models_dir", app.build / "models"))
    assert_flat(lambda: BuildMixin.build_models(app.root / "schemas"), runs=250, warmup=250)
    assert set(ClassManager.recorded()) >= {"Book", "Shelf", "Object"}


def test_build_failures_on_real_trees(app):
    app.settings.transactions_root_path = app.tmp / "missing" / "transactions"
    assert_flat(swallow(lambda: BuildMixin.build_transactions(app.root), FileNotFoundError), runs=IO_RUNS)
    app.settings.models_root_path = app.tmp / "missing" / "models"
    assert_flat(swallow(lambda: BuildMixin.build_migrations(app.root), FileNotFoundError), runs=IO_RUNS)
    assert_flat(swallow(lambda: BuildMixin.build_fixtures(app.root), FileNotFoundError), runs=IO_RUNS)
    app.settings.models_root_path = app.build / "models"
    app.settings.static_root_path = app.tmp / "static-file"
    write(app.settings.static_root_path, "a file")
    assert_flat(swallow(lambda: BuildMixin.build_static_files(app.root), NotADirectoryError), runs=IO_RUNS)
    odd = app.tmp / "odd"
    write(odd / "migrations", "a file")
    assert_flat(swallow(lambda: BuildMixin.build_migrations(odd), NotADirectoryError), runs=IO_RUNS)
    write(odd / "bad" / "model.json", "{}")
    (odd / "bad" / "fixtures").mkdir()
    assert_flat(swallow(lambda: BuildMixin.build_fixtures(odd), ValidationError), runs=IO_RUNS)


@pytest.fixture
def fakes(monkeypatch, app):
    """Every outside call of the build answered in memory."""

    class Manager:
        models_dir = app.tmp / "models"

        def generate_models(self, directories):
            pass

        def import_class(self, class_name, schema_type):
            pass

    class Schemas:
        def __init__(self, directories):
            pass

        def dump_schemas(self, target):
            pass

    for rel in ["types/book.py", "types/__init__.py", "types/x.PY", "types/notes.txt", "user/order_line.py"]:
        write(Manager.models_dir / rel)
    (Manager.models_dir / "types" / "pkg.py").mkdir()
    monkeypatch.setattr(tesmor, "ClassManager", Manager)
    monkeypatch.setattr(tesmor, "BuildSchemasManager", Schemas)
    monkeypatch.setattr(tesmor, "shutil", SimpleNamespace(rmtree=lambda path, ignore_errors: None))
    return SimpleNamespace(manager=Manager, schemas=Schemas, settings=app.settings)


class Mixin(BuildMixin):
    @staticmethod
    def _reimport_models():
        pass


def test_build_models_paths(fakes, monkeypatch):
    assert_flat(lambda: Mixin.build_models(Path("/user")))
    assert_flat(lambda: BuildMixin().build_models(user_schemas_path=Path("/user")), runs=10_000)
    assert_flat(lambda: BuildMixin._reimport_models(), runs=10_000)
    for contribs, error in [(["nodot"], ValueError), (["leak_mixins_ns.Config"], TypeError)]:
        fakes.settings.CONTRIBS = contribs
        assert_flat(swallow(lambda: Mixin.build_models(Path("/user")), error))
        assert_flat(swallow(lambda: BuildMixin.build_fixtures(Path("/app")), error))
    fakes.settings.CONTRIBS = ["no_such_leak_mixins_module.Config"]
    assert_flat(swallow(lambda: Mixin.build_models(Path("/user")), ImportError), runs=10_000)
    fakes.settings.CONTRIBS = []
    monkeypatch.setattr(fakes.schemas, "dump_schemas", boom)
    assert_flat(swallow(lambda: Mixin.build_models(Path("/user")), Boom))
    monkeypatch.setattr(fakes.manager, "generate_models", boom)
    assert_flat(swallow(lambda: Mixin.build_models(Path("/user")), Boom))
    monkeypatch.setattr(fakes.manager, "import_class", boom)
    assert_flat(swallow(lambda: BuildMixin._reimport_models(), Boom), runs=10_000)
    monkeypatch.setattr(tesmor, "classify", boom)
    assert_flat(swallow(lambda: BuildMixin._reimport_models(), Boom), runs=10_000)


@pytest.mark.parametrize(
    "call",
    [
        lambda: BuildMixin.build_models(),
        lambda: BuildMixin.build_models(1, 2),
        lambda: BuildMixin.build_models(1, path=2),
        lambda: BuildMixin.build_transactions(),
        lambda: BuildMixin.build_static_files(1, cli_app_path=2),
        lambda: BuildMixin.build_migrations(1, 2),
        lambda: BuildMixin.build_fixtures(app=1),
        lambda: BuildMixin._reimport_models(1),
        lambda: BuildMixin._reimport_models(x=1),
        lambda: CliMultiFixturesLoader(None),
        lambda: CliMultiFixturesLoader((Path("/x"),)),
        lambda: CliMultiFixturesLoader([], []),
        lambda: ClassVersionsMixin.register_internal_classes(1),
        lambda: ClassVersionsMixin.register_internal_classes(x=1),
    ],
)
def test_binding_failures(call):
    assert_flat(swallow(call, TypeError))


def test_fixtures_loader_paths(app, monkeypatch):
    dirs = [app.root, app.tmp / "site" / "leak_mixins_contrib" / "models", app.tmp / "missing"]

    def load():
        loader = CliMultiFixturesLoader(dirs)
        assert len(loader.models_with_fixtures) == 2
        assert len(list(loader.iter_fixtures())) == 2

    assert_flat(load, runs=10_000)
    monkeypatch.setattr(tesmor, "ObjectSchema", SimpleNamespace(model_validate_json=boom))
    assert_flat(swallow(lambda: CliMultiFixturesLoader(dirs), Boom), runs=10_000)
    monkeypatch.setattr(tesmor, "ObjectSchema", ObjectSchema)

    class Held(list):
        pass

    class Loader(CliMultiFixturesLoader):
        # A subclass that keeps the pairs in a list of its own.
        @property
        def models_with_fixtures(self):
            return self._held

        @models_with_fixtures.setter
        def models_with_fixtures(self, value):
            self._held = Held(value)

    assert_flat(lambda: Loader(dirs), runs=10_000)


def test_fixtures_loader_over_methods_held_by_the_paths(monkeypatch):
    from test_tesmor_fixtures import OWN_EXISTS, OWN_READ_TEXT, OwnPath, reading

    def path(**methods):
        made = OwnPath()
        vars(made).update(methods)
        return made

    monkeypatch.setattr(tesmor, "MODEL_JSON_FILE", "model.json")
    monkeypatch.setattr(tesmor, "ObjectSchema", SimpleNamespace(model_validate_json=lambda text: text))
    dirs = [path(exists=exists, iterdir=lambda: iter(())) for exists in OWN_EXISTS.values()]
    dirs += [reading(OwnPath, read_text)[0] for read_text in OWN_READ_TEXT.values()]
    dirs.append(path())  # without the method: AttributeError
    loads = [swallow(lambda d=d: CliMultiFixturesLoader([d]), Exception) for d in dirs]
    assert_flat(lambda: [load() for load in loads], runs=10_000)


def test_register_internal_classes(monkeypatch):
    assert_flat(ClassVersionsMixin.register_internal_classes)
    assert_flat(ClassVersionsMixin().register_internal_classes)

    class Failing:
        def __init__(self, fail_init=False):
            if fail_init:
                raise Boom()

        def register_last_version(self, name, version):
            if name == "Metadata":
                raise Boom()

    monkeypatch.setattr(ferrowin, "HistoricalSchemaVersionManager", Failing)
    assert_flat(swallow(ClassVersionsMixin.register_internal_classes, Boom))
    monkeypatch.setattr(ferrowin, "HistoricalSchemaVersionManager", lambda: Failing(fail_init=True))
    assert_flat(swallow(ClassVersionsMixin.register_internal_classes, Boom))
