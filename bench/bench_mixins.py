"""The build mixins (mixins.tesmor, mixins.ferrowin): plain Python, the same
compiled by Cython, ours.

The outward calls go to fakes (bench/fakes.py) wherever the host's work would
hide the module's own: shutil and the build paths are recording fakes over an
in-memory file tree, the class manager's generation and import are logged
only, schema parsing answers a ready object. One scenario of the re-import
and one of the fixtures loader run on a real directory tree instead.

    python3 bench/bench_mixins.py [-k REGEX] [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import json
import sys
import types
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import fakes  # noqa: E402
from harness import Scenario as S  # noqa: E402
from harness import Table, main, scratch  # noqa: E402

N_MODULES = 1_000
N_MODELS = 1_000
N_REAL_MODELS = 100
N_ENTRIES = 20

KINDS = ("types", "core", "contrib", "user")  # the values of SchemaTypes, one directory of generated models each
CONTRIBS = ["json.decoder.JSONDecoder", "email.message.Message"]

_saved: dict[str, dict] = {}  # module name -> its globals as they were before a table rebound them


def bind(module, **values):
    """Rebind module globals (the modules look them up at every use); `restore` puts the old ones back."""
    saved = _saved.setdefault(module.__name__, {})
    for name, value in values.items():
        saved.setdefault(name, getattr(module, name))
        setattr(module, name, value)


def restore():
    for module_name, saved in _saved.items():
        module = sys.modules[module_name]
        for name, value in saved.items():
            setattr(module, name, value)
    _saved.clear()


def fill(root: Path) -> None:
    """A real tree shared by the sides: generated model modules and model directories."""
    models = root / "models"
    for kind in KINDS:
        (models / kind).mkdir(parents=True)
        (models / kind / "__init__.py").write_text("")
    for i in range(N_MODULES):
        kind = KINDS[i % 4]
        (models / kind / f"model{i:04d}.py").write_text("")
        if i % 10 == 0:  # entries that the re-import passes over
            (models / kind / f"notes{i:04d}.txt").write_text("")
    app = root / "app"
    for i in range(N_REAL_MODELS):
        model = app / f"model{i:04d}"
        (model / "fixtures").mkdir(parents=True)
        schema = {"name": f"Model{i:04d}", "properties": {"n": {"type": "integer"}}}
        (model / "model.json").write_text(json.dumps(schema))
        (model / "fixtures" / "rows.json").write_text("[]")
        if i % 10 == 0:
            (app / f"bare{i:04d}").mkdir()


def generated_world(n_modules, trace=False):
    """Directories of generated models in memory: `n_modules` modules spread over the four kinds,
    each kind with its "__init__.py", a module whose suffix is in capitals, a text file and a
    directory named like a module (the re-import skips all four)."""
    names = {kind: ["__init__.py", "OLD.PY", "notes.txt", "pkg.py"] for kind in KINDS}
    for i in range(n_modules):
        names[KINDS[i % 4]].append(f"model{i:04d}.py")
    world = fakes.World(listing={f"/build/models/{k}": v for k, v in names.items()}, trace=trace)
    world.files.update(e.path for v in world.listing.values() for e in v if e.name != "pkg.py")
    return world


def generated_tree(n_modules, kinds=KINDS):
    """`generated_world` without Python frames: a models directory of `Node`s listing `Entry`s."""
    children = {}
    for kind in KINDS:
        entries = [fakes.Entry("__init__.py"), fakes.Entry("OLD.PY"), fakes.Entry("notes.txt"),
                   fakes.Entry("pkg.py", is_file=False)]
        entries += [fakes.Entry(f"model{i:04d}.py") for i in range(KINDS.index(kind), n_modules, 4)]
        children[kind] = fakes.Node(exists=kind in kinds, is_dir=True, entries=entries)
    return fakes.Node(is_dir=True, **children)


def models_tree(n_models):
    """`models_world` without Python frames: two schema directories of `Node`s and a missing one."""
    schema = json.dumps({"name": "Book"})
    parents = [[], []]
    for i in range(n_models):
        parents[i % 2].append(fakes.Node(is_dir=True, **{
            "model.json": fakes.Node(text=schema), "fixtures": fakes.Node(is_dir=True)}))
        if i % 10 == 0:
            parents[i % 2] += [  # without fixtures, with a fixtures file, a plain file
                fakes.Node(is_dir=True, **{"model.json": fakes.Node(text=schema),
                                           "fixtures": fakes.Node(exists=False)}),
                fakes.Node(is_dir=True, **{"model.json": fakes.Node(text=schema), "fixtures": fakes.Node()}),
                fakes.Node(is_dir=False),
            ]
    return [fakes.Node(is_dir=True, entries=p) for p in parents] + [fakes.Node(exists=False)]


def models_world(n_models, trace=False):
    """Two schema directories in memory holding `n_models` model directories between them, every
    tenth one beside a directory without fixtures, a model whose fixtures entry is a file and a plain file."""
    world = fakes.World(trace=trace)
    dirs = {"/app": [], "/contrib/models": []}
    for i in range(n_models):
        parent = "/app" if i % 2 else "/contrib/models"
        name = f"model{i:04d}"
        dirs[parent].append(name)
        world.dirs.update({f"{parent}/{name}", f"{parent}/{name}/fixtures"})
        world.files.add(f"{parent}/{name}/model.json")
        if i % 10 == 0:
            dirs[parent] += [f"bare{i:04d}", f"flat{i:04d}", f"notes{i:04d}.txt"]
            world.dirs.update({f"{parent}/bare{i:04d}", f"{parent}/flat{i:04d}"})
            world.files.update({f"{parent}/flat{i:04d}/model.json", f"{parent}/flat{i:04d}/fixtures",
                                f"{parent}/notes{i:04d}.txt"})
    for parent, names in dirs.items():
        world.list_dir(parent, names)
    return world, [world.path("/app"), world.path("/contrib/models"), world.path("/missing")]


def fails(name, stmt, error, setup="pass"):
    """A failing path: the statement must raise `error` (a scenario that stops failing stops the run)."""
    return S(f"fails: {name}", f"try:\n    {stmt}\nexcept {error}:\n    pass\nelse:\n    raise AssertionError",
             setup=setup)


# ---------------------------------------------------------------- ferrowin


def ferrowin_env(side):
    f = side.load("mixins.ferrowin")
    from vaskor_data.connections.historical.schema_version_manager import HistoricalSchemaVersionManager

    bind(f, HistoricalSchemaVersionManager=f.HistoricalSchemaVersionManager)
    log = fakes.World().log
    return {
        "ferrowin": f,
        "Mixin": f.ClassVersionsMixin,
        "mixin": type("Host", (f.ClassVersionsMixin,), {})(),
        "Real": HistoricalSchemaVersionManager,
        "Fake": fakes.version_manager_class(log),
        "Failing": fakes.version_manager_class(log, fail_on="Metadata"),
    }


FERROWIN = Table("mixins.ferrowin: class-versions mixin", ferrowin_env, [
    S("register_internal_classes() (the host's manager)", "Mixin.register_internal_classes()",
      setup="ferrowin.HistoricalSchemaVersionManager = Real"),
    S("register_internal_classes() (recording manager)", "Mixin.register_internal_classes()",
      setup="ferrowin.HistoricalSchemaVersionManager = Fake"),
    S("register_internal_classes() through an instance of a host class", "mixin.register_internal_classes()",
      setup="ferrowin.HistoricalSchemaVersionManager = Fake"),
    fails("register_internal_classes(1) (binding TypeError)", "Mixin.register_internal_classes(1)", "TypeError"),
    fails("register_internal_classes(x=1) (binding TypeError)", "Mixin.register_internal_classes(x=1)", "TypeError"),
    fails("registering 'Metadata' fails (the manager's error)", "Mixin.register_internal_classes()", "RuntimeError",
          setup="ferrowin.HistoricalSchemaVersionManager = Failing"),
])




# ---------------------------------------------------------------- tesmor: re-import and fixtures loader

def failing_import_manager(models_dir):
    class FailingImport(fakes.class_manager_class(models_dir, fakes.World().log)):
        def import_class(self, class_name, schema_type):
            raise ImportError(f"cannot import {class_name}")

    return FailingImport


def loaders_env(side):
    t = side.load("mixins.tesmor")
    from vaskor_utils.models.data_models.schema import ObjectSchema

    bind(t, ClassManager=t.ClassManager, ObjectSchema=t.ObjectSchema)
    bind(t, classify=t.classify)
    root = scratch("mixins", fill)
    imported = {}
    small, small_dirs = models_world(10)
    small.text = "not JSON"
    return {
        "tesmor": t,
        "Mixin": t.BuildMixin,
        "Loader": t.CliMultiFixturesLoader,
        "ObjectSchema": ObjectSchema,
        "classify": t.classify,
        "capitalize": str.capitalize,  # classify() of these one-word stems, at C level
        "FakeObjectSchema": types.SimpleNamespace(model_validate_json={json.dumps({"name": "Book"}): "parsed"}.get),
        "many_modules": fakes.importing_manager_class(generated_tree(N_MODULES), imported),
        "ten_modules": fakes.importing_manager_class(generated_tree(10), imported),
        "no_modules": fakes.importing_manager_class(generated_tree(0, kinds=()), imported),
        "real_modules": fakes.importing_manager_class(root / "models", imported),
        "failing_import": failing_import_manager(generated_world(N_MODULES).path("/build/models")),
        "models_dirs": models_tree(N_MODELS),
        "small_dirs": models_tree(10),
        "unparsable_dirs": small_dirs,
        "real_dirs": [root / "app", root / "missing"],
        "empty": [],
        "as_tuple": tuple(small_dirs),
        "Unparsable": type("Unparsable", (), {"model_validate_json": staticmethod(json.loads)}),
    }


FAKE_PARSE = "tesmor.ObjectSchema = FakeObjectSchema"
FAKE_CLASSIFY = "tesmor.classify = capitalize; tesmor.ClassManager = "

LOADERS = Table("mixins.tesmor: model re-import and fixtures loader (import, classify, paths and parsing faked "
                "unless said)", loaders_env, [
    S(f"_reimport_models() over {N_MODULES:,} generated modules", "Mixin._reimport_models()",
      setup=FAKE_CLASSIFY + "many_modules"),
    S("_reimport_models() over 10 generated modules", "Mixin._reimport_models()",
      setup=FAKE_CLASSIFY + "ten_modules"),
    S("_reimport_models() with no generated directory", "Mixin._reimport_models()",
      setup=FAKE_CLASSIFY + "no_modules"),
    S(f"_reimport_models() over {N_MODULES:,} modules of a real directory tree (import faked)",
      "Mixin._reimport_models()", setup="tesmor.classify = classify; tesmor.ClassManager = real_modules"),
    S("CliMultiFixturesLoader([])", "Loader(empty)"),
    S(f"CliMultiFixturesLoader(dirs) over {N_MODELS:,} model directories", "Loader(models_dirs)", setup=FAKE_PARSE),
    S("CliMultiFixturesLoader(dirs) over 10 model directories", "Loader(small_dirs)", setup=FAKE_PARSE),
    S(f"CliMultiFixturesLoader(dirs) over {N_REAL_MODELS} real model directories, schemas parsed",
      "Loader(real_dirs)", setup="tesmor.ObjectSchema = ObjectSchema"),
    fails("_reimport_models(1) (binding TypeError)", "Mixin._reimport_models(1)", "TypeError"),
    fails("_reimport_models() whose first import fails (the host's ImportError)",
          "Mixin._reimport_models()", "ImportError",
          setup="tesmor.classify = classify; tesmor.ClassManager = failing_import"),
    fails("CliMultiFixturesLoader(<tuple>) (exact-type TypeError)", "Loader(as_tuple)", "TypeError"),
    fails("CliMultiFixturesLoader(None) (exact-type TypeError)", "Loader(None)", "TypeError"),
    fails("CliMultiFixturesLoader() (binding TypeError)", "Loader()", "TypeError"),
    fails("CliMultiFixturesLoader(dirs) meets a schema that does not parse", "Loader(unparsable_dirs)", "ValueError",
          setup="tesmor.ObjectSchema = Unparsable"),
])


# ---------------------------------------------------------------- tesmor: build steps


def build_world(trace=False):
    """The application and build directories in memory, and the fakes of every outward call of the steps."""
    world = fakes.World(trace=trace)
    app = world.path("/app")
    world.dirs.update({"/app", "/app/migrations", "/build", "/build/static"})
    entries = [world.path(f"/app/transactions/t{i:02d}" + ("" if i % 2 else ".py")) for i in range(N_ENTRIES)]
    world.dirs.update(e.path for e in entries if not e.suffix)
    statics = [world.path(f"/app/static/s{i:02d}.css") for i in range(N_ENTRIES)]
    fixtures_files = [world.path(f"/app/model{i:02d}/fixtures/rows.json") for i in range(N_ENTRIES)]
    trees = [world.path(f"/app/model{i:02d}/fixtures/files") for i in range(5)]
    log = world.log
    settings = types.SimpleNamespace(
        CONTRIBS=[], MIGRATIONS_DIRECTORY_NAME="migrations",
        schemas_root_path=world.path("/build/schemas"), transactions_root_path=world.path("/build/transactions"),
        static_root_path=world.path("/build/static"), models_root_path=world.path("/build/models"))
    return world, app, {
        "shutil": fakes.FakeShutil(world),
        "settings": settings,
        "ClassManager": fakes.class_manager_class(world.path("/build/models"), log),
        "BuildSchemasManager": fakes.schemas_manager_class(log),
        "CliTransactionsLoader": fakes.loader_class("iter_transactions", entries, log),
        "CliStaticsLoader": fakes.loader_class("iter_static", statics, log),
        "CliMultiFixturesLoader": fakes.fixtures_loader_class(fixtures_files, trees, log),
    }


def steps_env(side):
    t = side.load("mixins.tesmor")
    world, app, globals_ = build_world()
    bind(t, **globals_)
    settings = globals_["settings"]
    bare = fakes.World()
    return {
        "tesmor": t,
        "settings": settings,
        # build_models ends with cls._reimport_models(): a host class whose own does nothing
        "Mixin": type("Host", (t.BuildMixin,), {"_reimport_models": staticmethod(lambda: None)}),
        "app": app,
        "bare_app": bare.path("/app"),
        "schemas": world.path("/app/schemas"),
        "static": settings.static_root_path,
        "missing_static": world.path("/build/missing-static"),
        "shutil": globals_["shutil"],
        "failing_shutil": fakes.FakeShutil(world, fail="copytree"),
        "CONTRIBS": CONTRIBS,
    }


# Every scenario starts from the same fakes; its setup then changes what it needs.
RESET = "settings.CONTRIBS = []; settings.static_root_path = static; tesmor.shutil = shutil"
TWO_CONTRIBS = RESET + "; settings.CONTRIBS = CONTRIBS"
FRESH_STATIC = RESET + "; settings.static_root_path = missing_static"

STEPS = Table("mixins.tesmor: build steps (recording shutil, paths and loaders)", steps_env, [
    S("build_models(path)", "Mixin.build_models(schemas)", setup=RESET),
    S("build_models(path) with 2 contributed modules", "Mixin.build_models(schemas)", setup=TWO_CONTRIBS),
    S(f"build_transactions(app) with {N_ENTRIES} entries (half directories)", "Mixin.build_transactions(app)",
      setup=RESET),
    S(f"build_static_files(app) with {N_ENTRIES} files", "Mixin.build_static_files(app)", setup=RESET),
    S(f"build_static_files(app) with {N_ENTRIES} files, root made first", "Mixin.build_static_files(app)",
      setup=FRESH_STATIC),
    S("build_migrations(app)", "Mixin.build_migrations(app)", setup=RESET),
    S("build_migrations(app) without a migrations directory", "Mixin.build_migrations(bare_app)", setup=RESET),
    S(f"build_fixtures(app) with {N_ENTRIES} fixture files and 5 file trees", "Mixin.build_fixtures(app)",
      setup=RESET),
    S("build_fixtures(app) with 2 contributed modules", "Mixin.build_fixtures(app)", setup=TWO_CONTRIBS),
    fails("build_models() (binding TypeError)", "Mixin.build_models()", "TypeError"),
    fails("build_models(path, extra=1) (binding TypeError)", "Mixin.build_models(schemas, extra=1)", "TypeError"),
    fails("build_migrations(app, 1) (binding TypeError)", "Mixin.build_migrations(app, 1)", "TypeError"),
    fails("build_models(path) with a CONTRIBS entry without '.' (ValueError)",
          "Mixin.build_models(schemas)", "ValueError",
          setup=RESET + "; settings.CONTRIBS = ['nodot']"),
    fails("build_migrations(app) whose copy fails (shutil's error)", "Mixin.build_migrations(app)", "FileExistsError",
          setup=RESET + "; tesmor.shutil = failing_shutil"),
])


FERROWIN.close = LOADERS.close = STEPS.close = restore

TABLES = [FERROWIN, LOADERS, STEPS]

if __name__ == "__main__":
    main(TABLES, __file__)
