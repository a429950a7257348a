"""The migration-file loader (soldane) and the JSON class-schema loader (plindar).

Paths that list real folders or read real schema files run IO times in the
allocation test (the file-system calls dominate), or PARSED times where a run
parses several schema files with the host's models.
"""

import json
from pathlib import Path
from types import SimpleNamespace

from paths import IO, calls, path, rows, write_tree
from vaskor.configs.main import settings
from vaskor.migration import plindar
from vaskor.migration.bemrith import ModuleTypes
from vaskor.migration.plindar import BaseClassSchemaLoader, JsonClassSchemaLoader
from vaskor.migration.soldane import MigrationsLoader

# ---------------------------------------------------------------- migration-file loader

SOLDANE = "vaskor.migration.soldane"


def folders(w):
    """Migrations (four files, a folder named like one), a folder with an __init__.py, a plain file."""
    write_tree(w.tmp, {"good/0001_a.py": "", "good/0000_init.py": "", "good/0002_b.PY": "", "good/notes.txt": "",
                       "bad/__init__.py": "", "file.py": ""})
    (w.tmp / "good" / "0003_dir.py").mkdir()
    return SimpleNamespace(good=w.tmp / "good", bad=w.tmp / "bad", file=w.tmp / "file.py", missing=w.tmp / "missing")


@path(SOLDANE, runs=IO)
def scan(w):
    good = folders(w).good

    def run():
        assert MigrationsLoader(good, ModuleTypes.APP, "mod").last_migration_number == 2

    return run


@path(SOLDANE, runs=IO)
def missing_directory(w):
    missing = folders(w).missing
    return lambda: MigrationsLoader(missing, ModuleTypes.CORE)


@path(SOLDANE, raises=ValueError, runs=IO)
def stem_not_a_number(w):
    bad = folders(w).bad
    return lambda: MigrationsLoader(bad, ModuleTypes.APP)


@path(SOLDANE, raises=NotADirectoryError, runs=IO)
def directory_that_is_a_file(w):
    file = folders(w).file
    return lambda: MigrationsLoader(file, ModuleTypes.APP)


@path(SOLDANE)
def read_a_loader(w):
    given = folders(w)
    loader = MigrationsLoader(given.good, ModuleTypes.APP)
    empty = MigrationsLoader(given.missing, ModuleTypes.APP)

    def run():
        assert loader.has_initial_migration is True
        assert loader.last_migration_number == 2
        assert empty.last_migration_number == -1
        assert empty.has_initial_migration is False
        assert len(list(loader)) == 3

    return run


@path(SOLDANE, raises=TypeError)
def number_of_another_type(w):
    odd = MigrationsLoader(w.tmp / "missing", ModuleTypes.APP)
    odd._migrations_files = [SimpleNamespace(number="x")]
    return lambda: odd.last_migration_number


calls(
    SOLDANE,
    ("directory_given_as_a_text", lambda: MigrationsLoader("/migrations", ModuleTypes.APP), {"raises": AttributeError}),
    ("missing_argument", lambda: MigrationsLoader(Path("/migrations")), {"raises": TypeError}),
    ("unexpected_keyword", lambda: MigrationsLoader(Path("/migrations"), 1, x=1), {"raises": TypeError}),
)

# ---------------------------------------------------------------- schema loader over real files

PLINDAR = "vaskor.migration.plindar"
PARSED = 1_000


def schema_root(w):
    return write_tree(w.tmp / "schemas", {"Book.json": json.dumps({"name": "Book"}),
                                          "Author.json": json.dumps({"name": "Author", "meta_class": "Object"})})


@path(PLINDAR, foreign=True, runs=PARSED)
def iterate_app_schemas(w):
    settings.CONTRIBS = ["json.Config"]
    loader = JsonClassSchemaLoader(schema_root(w))
    return lambda: list(loader.iter_app_schemas())


@path(PLINDAR, foreign=True, runs=IO)
def iterate_one_user_schema(w):
    settings.CONTRIBS = []
    loader = JsonClassSchemaLoader(write_tree(w.tmp / "user", {"Book.json": '{"name": "Book"}'}))

    def run():
        assert [r.object_schema.name for r in loader.iter_app_schemas()] == ["Book"]

    return run


def drive(generator):
    """Start the generator, throw an error into it, close it."""
    generator.send(None)
    try:
        generator.throw(KeyError("stop"))
    except KeyError:
        pass
    generator.close()


@path(PLINDAR, foreign=True, runs=PARSED)
def drive_a_generator(w):
    loader = JsonClassSchemaLoader(schema_root(w))

    def run():
        drive(loader.iter_app_schemas())
        return next(loader.iter_app_schemas())

    return run


@path(PLINDAR, foreign=True, runs=PARSED)
def load_schemas(w):
    root = schema_root(w)
    return lambda: JsonClassSchemaLoader._load_schemas(schemas_path=root)


@path(PLINDAR, foreign=True, runs=PARSED)
def records_of_other_classes(w):
    class GivesValue:
        def __init__(self, **kwargs):
            return 1

    class Called:
        def __call__(self, **kwargs):
            pass

    class Unbound:
        __init__ = Called()

    class Fails:
        def __init__(self, **kwargs):
            raise ValueError("bad record")

    class Kept:
        def __init__(self, object_schema, type):
            self.object_schema = object_schema

    loader = JsonClassSchemaLoader(schema_root(w))

    def run():
        made = []
        record_class = plindar.ClassSchema
        try:
            for cls in (GivesValue, Unbound, Fails, Kept):
                plindar.ClassSchema = cls
                try:
                    made.append(next(loader.iter_app_schemas()))
                except (TypeError, ValueError) as error:
                    made.append(error)
        finally:
            plindar.ClassSchema = record_class
        return made

    return run


@path(PLINDAR, raises=ValueError)
def contrib_without_a_dot(w):
    loader = JsonClassSchemaLoader(schema_root(w))
    return lambda: (setattr(settings, "CONTRIBS", ["nodot"]), loader._load_contrib_schemas())


# ---------------------------------------------------------------- schema loader, reading and enrichment faked


class Schemas:
    @staticmethod
    def load_schemas_from_path(path):
        return ("a", "b")


def faked(w, enriched=None, contribs=("leak_contrib.Config",)):
    """A loader of /user whose reading answers two schemas and whose enrichment answers `enriched`
    (or what it returns, when callable); a contributed package and a namespace package on sys.path."""
    w.site({"leak_contrib/__init__.py": ""}, namespaces=["leak_ns_contrib"])
    w.setattr(plindar, "BuildSchemasManager", Schemas)
    w.setattr(plindar, "settings", SimpleNamespace(CONTRIBS=list(contribs)))
    loader = JsonClassSchemaLoader(Path("/user"))
    loader.enrich_configs = lambda **schemas: enriched() if callable(enriched) else enriched
    return loader


ENRICHED = ([], [], [], ["s1", "s2"])


@path(PLINDAR)
def iterate_faked(w):
    loader = faked(w, ENRICHED)

    def run():
        assert len(list(loader.iter_app_schemas())) == 2

    return run


@path(PLINDAR)
def drop_a_started_generator(w):
    loader = faked(w, ENRICHED)
    return lambda: next(loader.iter_app_schemas())


@path(PLINDAR)
def generator_protocol(w):
    loader = faked(w, ENRICHED)

    def run():
        generator = loader.iter_app_schemas()
        try:
            generator.send(1)
        except TypeError:
            pass
        drive(generator)
        loader.iter_app_schemas()  # never started
        JsonClassSchemaLoader._load_schemas(Path("/p"))

    return run


@path(PLINDAR)
def iterate_through_the_base_class(w):
    loader = faked(w, ENRICHED)
    return lambda: BaseClassSchemaLoader.iter_app_schemas(loader)


calls(
    PLINDAR,
    ("construct_with_a_module_type", lambda: JsonClassSchemaLoader(Path("/x"), module_type=ModuleTypes.CORE)),
    ("construct_without_arguments", lambda: JsonClassSchemaLoader(), {"raises": TypeError}),
)


def stop_iteration():
    raise StopIteration("x")


def first_record(enriched, contribs=("leak_contrib.Config",)):
    def make(w):
        loader = faked(w, enriched, contribs)
        return lambda: next(loader.iter_app_schemas())

    return make


rows(
    PLINDAR,
    ("enrichment_of_five", first_record(([], [], [], [], [])), {"raises": ValueError}),
    ("enrichment_iterator_of_two", first_record(lambda: iter([[], []])), {"raises": ValueError}),
    ("user_schemas_a_tuple", first_record(([], [], [], ())), {"raises": TypeError}),
    ("user_schemas_none", first_record(([], [], [], None)), {"raises": TypeError}),
    ("enrichment_not_iterable", first_record(lambda: 42), {"raises": TypeError}),
    ("enrichment_raising_stop_iteration", first_record(stop_iteration), {"raises": RuntimeError}),
    ("contrib_without_a_dot_in_iteration", first_record(ENRICHED, ["nodot"]), {"raises": ValueError}),
    ("contrib_of_a_namespace_package", first_record(ENRICHED, ["leak_ns_contrib.Config"]), {"raises": TypeError}),
    ("contrib_not_importable", first_record(ENRICHED, ["no_such_leak_module.X"]), {"raises": ImportError, "runs": IO}),
)


class Short(JsonClassSchemaLoader):
    def enrich_configs(self, **schemas):
        return [[], []]

    def _load_schemas(self, path):
        return []

    def _load_contrib_schemas(self):
        return []


class NotAList(Short):
    def enrich_configs(self, **schemas):
        return iter([1, 2, 3, (4,)])


@path(PLINDAR, raises=ValueError)
def enrichment_too_short(w):
    loader = Short(w.tmp)
    return lambda: next(loader.iter_app_schemas())


@path(PLINDAR, raises=TypeError)
def enrichment_not_a_list(w):
    return NotAList(w.tmp)._enriched_user_schemas
