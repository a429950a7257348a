"""The build mixin, the fixtures loader (mixins.tesmor) and the class-versions mixin (mixins.ferrowin).

Paths with the outside calls faked run the usual number of times in the
allocation test; those over real trees run TREES times (copies) or IO times
(listings), and a whole build (every model generated and imported, or every
tree copied) BUILD times, the file system dominating.
"""

import json
import shutil
import sys
from pathlib import Path
from types import SimpleNamespace

from paths import FAKES, IO, FakeSchema, calls, path, rows, write_tree
from test_tesmor_fixtures import OWN_EXISTS, OWN_READ_TEXT, OwnPath, keeping, reading
from vaskor.mixins import ferrowin, tesmor
from vaskor.mixins.ferrowin import ClassVersionsMixin
from vaskor.mixins.tesmor import BuildMixin, CliMultiFixturesLoader
from vaskor_models.classes.manager import GENERATED_PACKAGE, ClassManager

FERROWIN = "vaskor.mixins.ferrowin"
TESMOR = "vaskor.mixins.tesmor"
TREES = 1_000
BUILD = 250


class Boom(Exception):
    pass


def boom(*args, **kwargs):
    raise Boom()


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
                 "ObjectSchema": lambda w: FakeSchema}


def model(folder, name):
    """A model folder: its schema, a fixture and a tree of fixture files."""
    return {f"{folder}/model.json": json.dumps({"name": name}), f"{folder}/fixtures/{name.lower()}s.json": "[]",
            f"{folder}/fixtures/files/{name}/a.txt": "a"}


def app(w, contribs=("leak_mixins_contrib.Config",)):
    """An application tree, a contributed package holding a model and a namespace package on
    sys.path, the build folder, and the module's settings pointing into the scratch folder."""
    root = write_tree(w.tmp / "app", {
        "schemas/Book.json": json.dumps({"name": "Book"}), "transactions/checkout.py": "X = 1",
        "transactions/payments/__init__.py": "", "static/robots.txt": "robots", "migrations/0000_initial.py": "",
        **model("book", "Book")})
    w.site({"leak_mixins_contrib/__init__.py": "",
            "leak_mixins_contrib/models/Shelf.json": json.dumps({"name": "Shelf"}),
            **model("leak_mixins_contrib/models/shelf", "Shelf")}, namespaces=["leak_mixins_ns"])
    build = w.tmp / "build"
    build.mkdir()
    settings = SimpleNamespace(
        CONTRIBS=list(contribs), MIGRATIONS_DIRECTORY_NAME="migrations",
        models_root_path=build / "models", schemas_root_path=build / "schemas",
        transactions_root_path=build / "transactions", static_root_path=build / "static")
    w.setattr(tesmor, "settings", settings)
    w.setattr(ClassManager, "__init__", lambda self: setattr(self, "models_dir", build / "models"))

    def forget_generated():
        for name in [n for n in sys.modules if n.startswith(GENERATED_PACKAGE)]:
            del sys.modules[name]
        ClassManager.clear()

    w.later(forget_generated)
    return SimpleNamespace(root=root, build=build, settings=settings, site=w.tmp / "site")


# ---------------------------------------------------------------- build steps over real trees


@path(TESMOR, foreign=True, runs=TREES, scale=0.1)
def build_steps_on_real_trees(w):
    given = app(w)

    def build():
        BuildMixin.build_transactions(given.root)
        shutil.rmtree(given.settings.static_root_path, ignore_errors=True)  # made anew each time
        BuildMixin.build_static_files(given.root)
        BuildMixin.build_migrations(given.root)
        BuildMixin.build_fixtures(cli_app_path=given.root)

    return build


@path(TESMOR, runs=BUILD, scale=0.2)
def build_trees(w):
    root = app(w, ["json.Config"]).root

    def build():
        BuildMixin.build_transactions(root)
        BuildMixin.build_static_files(root)
        BuildMixin.build_migrations(root)

    return build


@path(TESMOR, foreign=True, runs=TREES, scale=0.1)
def build_an_empty_app(w):
    app(w)
    empty = w.tmp / "empty"
    empty.mkdir()
    return lambda: (BuildMixin.build_migrations(empty), BuildMixin.build_fixtures(empty))


@path(TESMOR, foreign=True, runs=BUILD, scale=0.2)
def build_fixtures(w):
    root = app(w, ["json.Config"]).root
    return lambda: BuildMixin.build_fixtures(cli_app_path=root)


@path(TESMOR, foreign=True, runs=BUILD, scale=0.1, warmup=250)
def build_models(w):
    root = app(w, ["json.Config"]).root
    return lambda: BuildMixin.build_models(root / "schemas")


@path(TESMOR, foreign=True, runs=BUILD, scale=0.1, warmup=250)
def build_models_with_a_contributed_model(w):
    root = app(w).root

    def build():
        BuildMixin.build_models(root / "schemas")
        assert w.fake or set(ClassManager.recorded()) >= {"Book", "Shelf", "Object"}

    return build


def real_trees(change, call="build_transactions"):
    """The build step `call` over the real trees, after `change(given, w)` has altered the app's
    settings or made an odd app; what it answers is the app the step is given."""

    def make(w):
        target = change(app(w), w)
        return lambda: getattr(BuildMixin, call)(target)

    return make


def missing_root(attr):
    def change(given, w):
        setattr(given.settings, attr, w.tmp / "missing" / attr)
        return given.root

    return change


def static_root_a_file(given, w):
    given.settings.static_root_path = write_tree(w.tmp, {"static-file": "a file"}) / "static-file"
    return given.root


def migrations_a_file(given, w):
    return write_tree(w.tmp / "odd", {"migrations": "a file"})


def schema_that_does_not_validate(given, w):
    odd = write_tree(w.tmp / "odd", {"bad/model.json": "{}"})
    (odd / "bad" / "fixtures").mkdir()
    return odd


rows(
    TESMOR,
    ("build_into_a_missing_directory", real_trees(missing_root("transactions_root_path")),
     {"raises": FileNotFoundError, "runs": TREES, "scale": 0.2}),
    ("migrations_into_a_missing_models_root", real_trees(missing_root("models_root_path"), "build_migrations"),
     {"raises": FileNotFoundError, "runs": TREES, "scale": 0.2}),
    ("fixtures_into_a_missing_models_root", real_trees(missing_root("models_root_path"), "build_fixtures"),
     {"foreign": True, "raises": FileNotFoundError, "runs": TREES, "scale": 0.2}),
    ("static_root_a_file", real_trees(static_root_a_file, "build_static_files"),
     {"raises": NotADirectoryError, "runs": TREES, "scale": 0.2}),
    ("migrations_directory_a_file", real_trees(migrations_a_file, "build_migrations"),
     {"raises": NotADirectoryError, "runs": TREES, "scale": 0.2}),
    ("fixture_schema_that_does_not_validate", real_trees(schema_that_does_not_validate, "build_fixtures"),
     {"foreign": True, "raises": ValueError, "runs": TREES, "scale": 0.2}),
)

# ---------------------------------------------------------------- build steps, the outside calls answered in memory


class Mixin(BuildMixin):
    @staticmethod
    def _reimport_models():
        pass


def faked(w, contribs=("leak_mixins_contrib.Config",), failing=()):
    """The app, a class manager over a folder of generated modules, and the schema manager and
    shutil answering in memory; each of `failing` ("manager.import_class", "tesmor.classify", ...)
    raises Boom."""
    given = app(w, contribs)

    class Manager(FakeClassManager):
        models_dir = write_tree(w.tmp / "models", {"types/book.py": "", "types/__init__.py": "", "types/x.PY": "",
                                                     "types/notes.txt": "", "user/order_line.py": ""})

    class Schemas(FakeBuildSchemasManager):
        pass

    (Manager.models_dir / "types" / "pkg.py").mkdir()
    w.setattr(tesmor, "ClassManager", Manager)
    w.setattr(tesmor, "BuildSchemasManager", Schemas)
    w.setattr(tesmor, "shutil", SimpleNamespace(rmtree=lambda path, ignore_errors: None))
    owners = {"manager": Manager, "schemas": Schemas, "tesmor": tesmor}
    for target in failing:
        owner, name = target.split(".")
        w.setattr(owners[owner], name, boom)
    return given


def faked_call(call, **options):
    def make(w):
        given = faked(w, **options)
        return lambda: call(given)

    return make


USER = Path("/user")
NODOT, NAMESPACE, NOT_IMPORTABLE = ["nodot"], ["leak_mixins_ns.Config"], ["no_such_leak_mixins_module.Config"]
DUMP_FAILS = ("schemas.dump_schemas",)
GENERATION_FAILS = DUMP_FAILS + ("manager.generate_models",)
IMPORT_FAILS = GENERATION_FAILS + ("manager.import_class",)
CLASSIFY_FAILS = IMPORT_FAILS + ("tesmor.classify",)

rows(
    TESMOR,
    ("build_models_faked", faked_call(lambda given: Mixin.build_models(USER))),
    ("build_models_through_an_instance", faked_call(lambda given: BuildMixin().build_models(user_schemas_path=USER)),
     {"runs": IO}),
    ("reimport_models", faked_call(lambda given: BuildMixin._reimport_models()), {"runs": IO}),
    ("build_models_contrib_without_a_dot", faked_call(lambda given: Mixin.build_models(USER), contribs=NODOT),
     {"raises": ValueError}),
    ("contrib_without_a_dot_in_a_build", faked_call(lambda given: BuildMixin.build_fixtures(given.root),
                                                    contribs=NODOT), {"raises": ValueError}),
    ("build_models_contrib_of_a_namespace_package",
     faked_call(lambda given: Mixin.build_models(USER), contribs=NAMESPACE), {"raises": TypeError}),
    ("build_fixtures_contrib_of_a_namespace_package",
     faked_call(lambda given: BuildMixin.build_fixtures(given.root), contribs=NAMESPACE), {"raises": TypeError}),
    ("build_models_contrib_not_importable",
     faked_call(lambda given: Mixin.build_models(USER), contribs=NOT_IMPORTABLE), {"raises": ImportError, "runs": IO}),
    ("schema_dump_fails", faked_call(lambda given: Mixin.build_models(USER), contribs=(), failing=DUMP_FAILS),
     {"raises": Boom}),
    ("model_generation_fails",
     faked_call(lambda given: Mixin.build_models(USER), contribs=(), failing=GENERATION_FAILS), {"raises": Boom}),
    ("reimport_whose_import_fails",
     faked_call(lambda given: BuildMixin._reimport_models(), contribs=(), failing=IMPORT_FAILS),
     {"raises": Boom, "runs": IO}),
    ("reimport_whose_classify_fails",
     faked_call(lambda given: BuildMixin._reimport_models(), contribs=(), failing=CLASSIFY_FAILS),
     {"raises": Boom, "runs": IO}),
)

# ---------------------------------------------------------------- binding errors

calls(
    TESMOR,
    ("build_models_without_arguments", lambda: BuildMixin.build_models(), {"raises": TypeError}),
    ("build_models_of_two_values", lambda: BuildMixin.build_models(1, 2), {"raises": TypeError}),
    ("build_models_of_a_value_and_a_keyword", lambda: BuildMixin.build_models(1, path=2), {"raises": TypeError}),
    ("build_transactions_without_arguments", lambda: BuildMixin.build_transactions(), {"raises": TypeError}),
    ("build_static_files_given_twice", lambda: BuildMixin.build_static_files(1, cli_app_path=2), {"raises": TypeError}),
    ("build_migrations_of_two_values", lambda: BuildMixin.build_migrations(1, 2), {"raises": TypeError}),
    ("build_fixtures_unexpected_keyword", lambda: BuildMixin.build_fixtures(app=1), {"raises": TypeError}),
    ("reimport_models_with_a_value", lambda: BuildMixin._reimport_models(1), {"raises": TypeError}),
    ("reimport_models_with_a_keyword", lambda: BuildMixin._reimport_models(x=1), {"raises": TypeError}),
    ("fixtures_loader_of_none", lambda: CliMultiFixturesLoader(None), {"raises": TypeError}),
    ("fixtures_loader_of_a_tuple", lambda: CliMultiFixturesLoader((Path("/x"),)), {"raises": TypeError}),
    ("fixtures_loader_of_two_values", lambda: CliMultiFixturesLoader([], []), {"raises": TypeError}),
)
calls(
    FERROWIN,
    ("register_with_a_value", lambda: ClassVersionsMixin.register_internal_classes(1), {"raises": TypeError}),
    ("register_with_an_argument", lambda: ClassVersionsMixin.register_internal_classes(x=1), {"raises": TypeError}),
)

# ---------------------------------------------------------------- fixtures loader


def fixture_dirs(w):
    given = app(w)
    return [given.root, given.site / "leak_mixins_contrib" / "models", w.tmp / "missing"]


@path(TESMOR, foreign=True, runs=IO)
def fixtures_loader(w):
    dirs = fixture_dirs(w)

    def load():
        loader = CliMultiFixturesLoader(dirs)
        assert len(loader.models_with_fixtures) == 2
        assert len(list(loader.iter_fixtures())) == 2

    return load


@path(TESMOR, raises=Boom, runs=IO)
def fixtures_loader_whose_parsing_fails(w):
    dirs = fixture_dirs(w)
    w.setattr(tesmor, "ObjectSchema", SimpleNamespace(model_validate_json=boom))
    return lambda: CliMultiFixturesLoader(dirs)


class Held(list):
    pass


@path(TESMOR, foreign=True, runs=IO)
def fixtures_loader_of_a_subclass_keeping_its_own_list(w):
    dirs, loader = fixture_dirs(w), keeping(Held)
    return lambda: loader(dirs)


@path(TESMOR, runs=IO)
def fixtures_loader_over_methods_held_by_the_paths(w):
    def own(**methods):
        made = OwnPath()
        vars(made).update(methods)
        return made

    w.setattr(tesmor, "MODEL_JSON_FILE", "model.json")
    w.setattr(tesmor, "ObjectSchema", SimpleNamespace(model_validate_json=lambda text: text))
    dirs = [own(exists=exists, iterdir=lambda: iter(())) for exists in OWN_EXISTS.values()]
    dirs += [reading(OwnPath, read_text)[0] for read_text in OWN_READ_TEXT.values()]
    dirs.append(own())  # without the method: AttributeError

    def load_each():
        for d in dirs:
            try:
                CliMultiFixturesLoader([d])
            except Exception:
                pass

    return load_each


# ---------------------------------------------------------------- class-versions mixin


class Failing:
    def __init__(self, fail_init=False):
        if fail_init:
            raise Boom()

    def register_last_version(self, name, version):
        if name == "Metadata":
            raise Boom()


calls(
    FERROWIN,
    ("register_internal_classes_of_the_class", ClassVersionsMixin.register_internal_classes),
    ("register_internal_classes", ClassVersionsMixin().register_internal_classes),
)


@path(FERROWIN, raises=Boom)
def registration_fails(w):
    w.setattr(ferrowin, "HistoricalSchemaVersionManager", Failing)
    return ClassVersionsMixin.register_internal_classes


@path(FERROWIN, raises=Boom)
def manager_fails_to_start(w):
    w.setattr(ferrowin, "HistoricalSchemaVersionManager", lambda: Failing(fail_init=True))
    return ClassVersionsMixin.register_internal_classes
