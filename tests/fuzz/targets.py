"""The fuzzed modules, one row each.

Every method of every class that a row's module defines is fuzzed (the
driver finds them); a row says which instance attributes a receiver of each
class carries (each gets a drawn value) and which module-specific values the
arguments, attributes and hooks may take besides the common ones.  A module
joins the fuzz by adding its row.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Callable

from fuzz.chaos import Chaos, HostileDict, HostileList, HostileStr


@dataclass(frozen=True)
class Row:
    module: str
    receivers: dict[str, tuple[str, ...]] = field(default_factory=dict)
    # values(tmp) -> list of zero-argument makers; tmp is the run's scratch directory
    values: Callable | None = None
    # reset(tmp): puts back the host state a call may have changed (registries
    # that keep what they are given), so that every run of a plan starts alike
    reset: Callable | None = None


def migration_values(tmp):
    from vaskor.migration.bemrith import MigrateOperation, MigrationFile, ModuleTypes, OperationTypes
    from vaskor_utils.models.data_models.address import Address
    from vaskor_utils.models.data_models.schema import ObjectSchema
    from vaskor_utils.models.enums import SchemaTypes

    migrations = tmp / "migrations"
    migrations.mkdir(exist_ok=True)
    for name in ("0000_init.py", "0001_a.py", "0002_b.PY", "notes.txt"):
        (migrations / name).write_text("")
    (tmp / "broken").mkdir(exist_ok=True)
    (tmp / "broken" / "__init__.py").write_text("")

    def stored():  # made afresh for each use: an act may empty the attributes of what it is given
        return Address(class_name="Migration", object_id="o", object_version="v")

    return [
        lambda: migrations,
        lambda: tmp / "broken",
        lambda: tmp / "out" / "0003_new.py",
        lambda: tmp / "missing",
        lambda: ModuleTypes.APP,
        lambda: ModuleTypes.CONTRIB,
        lambda: SchemaTypes.TYPE,
        lambda: SchemaTypes.USER,
        lambda: OperationTypes.CREATE_CLASS,
        lambda: ObjectSchema(name="A", meta_class="Object"),
        stored,
        lambda: MigrationFile(migrations / "0001_a.py", ModuleTypes.APP, 1),
        lambda: MigrationFile(migrations / "0001_a.py", ModuleTypes.CONTRIB, 0, "json", 1.0, stored()),
        lambda: MigrationFile(Chaos(), Chaos(), Chaos(), Chaos(), Chaos(), Chaos()),
        lambda: MigrateOperation(OperationTypes.CREATE_CLASS, "A", SchemaTypes.USER, None, ObjectSchema(name="A")),
        lambda: MigrateOperation(OperationTypes.UPDATE_CLASS, HostileStr("B"), Chaos(), Chaos(), Chaos()),
        lambda: MigrateOperation(Chaos(), Chaos(), Chaos(), Chaos(), Chaos()),
        lambda: [MigrateOperation(OperationTypes.DELETE_CLASS, "C", SchemaTypes.CORE, ObjectSchema(name="C"))],
        lambda: [("A", ObjectSchema(name="A"), SchemaTypes.USER), ("Object", Chaos(), SchemaTypes.TYPE)],
        lambda: [HostileList(["A", Chaos(), Chaos()]), (Chaos(), Chaos())],
        lambda: HostileDict(number=1, migration_name="0001_a.py", module_type="APP", module_name=None,
                            applied_at=None, _metadata={"address": HostileDict(class_name="Migration")}),
        lambda: "0001_a.py",
        lambda: "Migration",
        lambda: "json.Config",
        lambda: "nodot",
    ]


def build_values(tmp):
    app = tmp / "app"
    if not app.exists():
        (app / "migrations").mkdir(parents=True)
        (app / "migrations" / "0001_a.py").write_text("")
        (app / "transactions").mkdir()
        (app / "transactions" / "t.py").write_text("")
        (app / "Book" / "fixtures").mkdir(parents=True)
        (app / "Book" / "model.json").write_text('{"name": "Book"}')
        (app / "Book" / "fixtures" / "book.json").write_text("[]")
    return migration_values(tmp) + [lambda: app, lambda: [app, tmp / "missing", Chaos()]]


def action_values(tmp):
    return migration_values(tmp) + [
        lambda: lambda: b"credentials",
        lambda: lambda: "not bytes",
        lambda: lambda command, payload: {"details": {}},
        lambda: lambda command, payload: {"details": HostileDict(name="x")},
        lambda: lambda command, payload: HostileDict(details=None),
        lambda: lambda *args: [],
    ]


def reset_host(tmp):
    from vaskor.configs.main import settings
    from vaskor_data.connections.historical.schema_version_manager import HistoricalSchemaVersionManager
    from vaskor_data.services.table_schema_manager import TableSchemasManager

    TableSchemasManager.clear()
    HistoricalSchemaVersionManager.clear()
    settings.reset(tmp)


def reset_build(tmp):
    """Also removes what a build wrote and imported."""
    import shutil
    import sys

    from vaskor_models.classes.manager import GENERATED_PACKAGE, ClassManager

    reset_host(tmp)
    ClassManager.clear()
    for name in [n for n in sys.modules if n.split(".")[0] == GENERATED_PACKAGE]:
        del sys.modules[name]
    for entry in tmp.iterdir():
        if entry.name == "build" or entry.name.startswith("chaos"):
            shutil.rmtree(entry) if entry.is_dir() and not entry.is_symlink() else entry.unlink()


ACTIONS = ("braddonix cordubin elvashti fenwold grisanto holbrin jastrove kelmura lorvatic molquist norbrace "
           "perquell rusphel skelmyr tavrenn umbrecht vintaro wistamon yarbeck zantiver").split()


ROWS = [
    Row("vaskor.migration.bemrith", {"MigrationFile": ("number",)}, migration_values, reset_host),
    Row(
        "vaskor.migration.migrations",
        {
            "SchemaOperation": ("forward_args", "backward_args", "forward_method_name", "backward_method_name"),
            "CreateClass": ("forward_args", "backward_args"),
            "UpdateClass": ("forward_args", "backward_args"),
            "DeleteClass": ("forward_args", "backward_args"),
            "MigrateData": ("forward_migration", "backward_migration"),
        },
        migration_values,
        reset_host,
    ),
    Row(
        "vaskor.migration.executors.drovane",
        {"StateMigrationExecutor": ("schemas", "do_fetch_latest_version", "_buffer")},
        migration_values,
        reset_host,
    ),
    Row(
        "vaskor.migration.soldane",
        {"MigrationsLoader": ("_migrations_path", "_module_type", "_module_name", "_migrations_files")},
        migration_values,
        reset_host,
    ),
    Row("vaskor.migration.plindar", {"JsonClassSchemaLoader": ("schemas_root_path", "module_type")}, migration_values, reset_host),
    Row("vaskor.migration.orvenin", {"FileMigrationWriter": ()}, migration_values, reset_host),
    Row("vaskor.migration.quarnel", {"FileMigrationStore": ("_operation_manager",)}, migration_values, reset_host),
    Row("vaskor.mixins.ferrowin", {}, migration_values, reset_host),
    Row("vaskor.mixins.tesmor", {"CliMultiFixturesLoader": ("models_with_fixtures",)}, build_values, reset_build),
] + [
    # every action class: its transport and credentials are the receiver's, drawn
    Row(f"vaskor.cloud.services.actions.{name}", {"*": ("_credentials_data", "execute_transaction")},
        action_values, reset_host)
    for name in ACTIONS
]
