"""The migration-file loader (soldane) and the JSON class-schema loader
(plindar): plain Python, the same compiled by Cython, ours.

    python3 bench/bench_loaders.py [-k REGEX] [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import json
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Scenario as S  # noqa: E402
from harness import Table, main, scratch  # noqa: E402

N_RECORDS = 10_000
N_FILES = 1_000
N_SCHEMAS = 1_000
N_JSON = 100


def fill(root: Path) -> None:
    """One directory tree of migration and schema files, shared by the sides."""
    many = root / "many"
    many.mkdir()
    numbers = list(range(N_FILES))
    random.Random(1).shuffle(numbers)
    for n in numbers:
        (many / f"{n:05d}_migration_{n}.py").write_text("")
    (many / "README.txt").write_text("")
    (many / "0001_skipped.py.bak").write_text("")
    few = root / "few"
    few.mkdir()
    for n in range(10):
        (few / f"{n:04d}_step.py").write_text("")
    bad = root / "bad"
    bad.mkdir()
    (bad / "0001_a.py").write_text("")
    (bad / "__init__.py").write_text("")
    schemas = root / "schemas"
    schemas.mkdir()
    for i in range(N_JSON):
        schema = {"name": f"Class{i:04d}", "properties": {"title": {"type": "string"}}}
        (schemas / f"Class{i:04d}.json").write_text(json.dumps(schema))


# ---------------------------------------------------------------- soldane


def soldane_env(side):
    s = side.load("migration.soldane")
    b = side.load("migration.bemrith")
    root = scratch("loaders", fill)
    APP = b.ModuleTypes.APP

    def loaded(records):
        loader = s.MigrationsLoader(root / "missing", APP)
        loader._migrations_files = records
        return loader

    paths = [Path(f"/app/migrations/{i:05d}_step.py") for i in range(N_RECORDS)]
    many = [b.MigrationFile(p, APP, i) for i, p in enumerate(paths)]
    return {
        "Loader": s.MigrationsLoader,
        "APP": APP,
        "many_dir": root / "many",
        "few_dir": root / "few",
        "bad_dir": root / "bad",
        "missing": root / "missing",
        "big": loaded(many),
        "small": loaded(many[:10]),
        "empty": loaded([]),
    }


SOLDANE = Table("soldane: migration-file loader", soldane_env, [
    S(f"MigrationsLoader(dir, APP): scan of {N_FILES:,} files", "Loader(many_dir, APP)"),
    S("MigrationsLoader(dir, APP, 'mod'): scan of 10 files", "Loader(few_dir, APP, 'mod')"),
    S("MigrationsLoader(missing dir, APP)", "Loader(missing, APP)"),
    S(f"has_initial_migration over {N_RECORDS:,} records", "big.has_initial_migration"),
    S("has_initial_migration over 10 records", "small.has_initial_migration"),
    S("has_initial_migration of an empty loader", "empty.has_initial_migration"),
    S("last_migration_number", "big.last_migration_number"),
    S("last_migration_number of an empty loader (-1)", "empty.last_migration_number"),
    S("iter(loader)", "iter(big)"),
    S(f"for record in loader (over {N_RECORDS:,} records)", "for record in big:\n    pass"),
    S("fails: MigrationsLoader() (binding TypeError)", "try:\n    Loader()\nexcept TypeError:\n    pass"),
    S("fails: MigrationsLoader(1, APP) (AttributeError)",
      "try:\n    Loader(1, APP)\nexcept AttributeError:\n    pass"),
    S("fails: scan meets __init__.py (ValueError)", "try:\n    Loader(bad_dir, APP)\nexcept ValueError:\n    pass"),
])


# ---------------------------------------------------------------- plindar


class FakeManager:
    """The schema manager with the files already read: answers `schemas` for one directory."""

    schemas: dict = {}

    @classmethod
    def load_schemas_from_path(cls, path):
        return cls.schemas.get(path, ())


def enrich(self, *, type_schemas, core_schemas, contrib_schemas, user_schemas):
    """Enrichment that changes nothing."""
    return type_schemas, core_schemas, contrib_schemas, user_schemas


def plindar_env(side):
    p = side.load("migration.plindar")
    b = side.load("migration.bemrith")
    root = scratch("loaders", fill)
    from vaskor.configs.main import settings

    fast = type("Loader", (p.JsonClassSchemaLoader,), {"enrich_configs": enrich})

    def bad(result):
        return type("Bad", (p.JsonClassSchemaLoader,), {"enrich_configs": lambda self, **kw: result})

    many, ten = root / "many-schemas", root / "ten-schemas"
    # Each side its own manager, keyed by its own path objects: a key that is
    # only equal to the side's path would cost that side a Path.__eq__ call.
    schemas = {many: [f"schema-{i}" for i in range(N_SCHEMAS)], ten: [f"schema-{i}" for i in range(10)]}
    fake = type("FakeManager", (FakeManager,), {"schemas": schemas})
    return {
        "plindar": p,
        "settings": settings,
        "Real": p.BuildSchemasManager,
        "Fake": fake,
        "Loader": p.JsonClassSchemaLoader,
        "CORE": b.ModuleTypes.CORE,
        "json_dir": root / "schemas",
        "real": p.JsonClassSchemaLoader(root / "schemas"),
        "many": fast(many),
        "ten": fast(ten),
        "ten_dir": ten,
        "not_list": bad((1, 2, 3, "x"))(ten),
        "three": bad((1, 2, 3))(ten),
    }


FAKED = "plindar.BuildSchemasManager = Fake; settings.CONTRIBS = []"
REAL = "plindar.BuildSchemasManager = Real; settings.CONTRIBS = []"

PLINDAR = Table("plindar: class-schema loader (host reading and enrichment faked unless said)", plindar_env, [
    S("JsonClassSchemaLoader(path)", "Loader(json_dir)"),
    S("JsonClassSchemaLoader(path, module_type=CORE)", "Loader(json_dir, module_type=CORE)"),
    S("iter_app_schemas() (the generator, nothing read)", "ten.iter_app_schemas()", setup=FAKED),
    S(f"iterating iter_app_schemas() over {N_SCHEMAS:,} schemas", "for s in many.iter_app_schemas():\n    pass",
      setup=FAKED),
    S("iterating iter_app_schemas() over 10 schemas", "for s in ten.iter_app_schemas():\n    pass", setup=FAKED),
    S("_enriched_user_schemas() (10 schemas)", "ten._enriched_user_schemas()", setup=FAKED),
    S("_load_schemas(path) (10 schemas)", "Loader._load_schemas(ten_dir)", setup=FAKED),
    S("_load_contrib_schemas() with no contributed module", "ten._load_contrib_schemas()", setup=FAKED),
    S("_load_contrib_schemas() with 2 contributed modules", "ten._load_contrib_schemas()",
      setup=FAKED + "; settings.CONTRIBS = ['json.decoder.JSONDecoder', 'email.message.Message']"),
    S(f"iterating {N_JSON} schemas from JSON files (host reading and enrichment)",
      "for s in real.iter_app_schemas():\n    pass", setup=REAL),
    S("fails: fourth item not a list (return-check TypeError)",
      "try:\n    next(not_list.iter_app_schemas())\nexcept TypeError:\n    pass", setup=FAKED),
    S("fails: three items to unpack (ValueError)",
      "try:\n    next(three.iter_app_schemas())\nexcept ValueError:\n    pass", setup=FAKED),
    S("fails: CONTRIBS entry without '.' (ValueError)",
      "try:\n    ten._load_contrib_schemas()\nexcept ValueError:\n    pass",
      setup=FAKED + "; settings.CONTRIBS = ['nodot']"),
    S("fails: JsonClassSchemaLoader() (binding TypeError)", "try:\n    Loader()\nexcept TypeError:\n    pass"),
])


def _restore_plindar():
    from vaskor.configs.main import settings

    settings.CONTRIBS = []
    for prefix in ("vkref", "vkref_cy", "vaskor"):
        mod = sys.modules.get(f"{prefix}.migration.plindar")
        if mod is not None:
            from vaskor_models.schemas.manager import BuildSchemasManager

            mod.BuildSchemasManager = BuildSchemasManager


PLINDAR.close = _restore_plindar

TABLES = [SOLDANE, PLINDAR]

if __name__ == "__main__":
    main(TABLES, __file__)
