"""The whole road of one application, from its sources to the cloud.

The example application is the bookshop beside this script (demo/bookshop:
two class schemas, transactions as a module and a package, static files and a
model directory with fixtures). It is copied into a temporary directory that
also holds the SQLite lakehouse; a local cloud service is started on
127.0.0.1 with a Fernet key and client credentials made for this run.
There is nothing to configure.

The road, one printed line per thing done:

1. versions    the framework's internal classes are registered with the
               schema-version manager (ClassVersionsMixin);
2. schemas     the application's class schemas are loaded and enriched
               (JsonClassSchemaLoader);
3. migrations  migration files are written for them: the initial one, a
               schema change and a data migration (FileMigrationWriter);
4. build       models, schemas, transactions, static files, migrations and
               fixtures are built, and the generated models re-imported
               (BuildMixin);
5. run         the built migration files are listed (MigrationsLoader), run
               forward through the state executor and flushed;
6. store       each applied migration is recorded in the lakehouse
               (FileMigrationStore), listed, the last one deleted, listed again;
7. cloud       an environment is created, secrets added and listed and a
               deployment checked on the cloud service, over HTTP.

A failing step ends the road with exit status 1 and one line naming the step;
--verbose adds the traceback. The line of a failed cloud step shows nothing
that the service answered. SIGTERM and SIGHUP end the road with exit status
128 + the signal's number and one line naming the signal. Whichever way the
road ends (Ctrl-C too), the service is stopped and the temporary directory
removed. Secrets and credentials are never printed.

Run: python3 demo/road.py [--verbose]
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import importlib.util
import secrets
import shutil
import signal
import sys
import tempfile
import time
import traceback
from pathlib import Path

from cryptography.fernet import Fernet
from pydantic import ValidationError

from vaskor.cloud.services.actions.elvashti import ListDeploysAction
from vaskor.cloud.services.actions.holbrin import AddSecretAction
from vaskor.cloud.services.actions.base import CloudServiceError
from vaskor.cloud.services.actions.molquist import CreateEnvAction
from vaskor.cloud.services.actions.vintaro import ListSecretsAction
from vaskor.cloud.services.actions.zantiver import UpdateDeployAction
from vaskor.configs.main import settings
from vaskor.migration.base_migration_schemas import DefaultMigrationSchemas
from vaskor.migration.bemrith import MigrateOperation, ModuleTypes, OperationTypes
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.orvenin import FileMigrationWriter
from vaskor.migration.plindar import JsonClassSchemaLoader
from vaskor.migration.quarnel import FileMigrationStore
from vaskor.migration.soldane import MigrationsLoader
from vaskor.mixins.ferrowin import ClassVersionsMixin
from vaskor.mixins.tesmor import BuildMixin
from vaskor_cloud_standin import CloudServiceStandin
from vaskor_data.connections.historical.schema_version_manager import HistoricalSchemaVersionManager
from vaskor_models.classes.manager import ClassManager
from vaskor_utils.models.enums import SchemaTypes

EXAMPLE_APP = Path(__file__).resolve().parent / "bookshop"
INTERNAL_CLASSES = ("Object", "Transaction", "Metadata", "Reference", "Migration")
ENVIRONMENT = "staging"
STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP)


class BookshopCli(BuildMixin, ClassVersionsMixin):
    """The host's command-line application: builds the bookshop and registers the internal classes."""


class RoadFailed(Exception):
    def __init__(self, step: str, error: BaseException, *, answered: bool = False):
        super().__init__(step)
        self.step = step
        self.error = error
        self.answered = answered

    def __str__(self) -> str:
        detail = answer_free(self.error) if self.answered else str(self.error)
        # One line, whatever the error's own text spans.
        detail = " ".join(detail.split())
        return f"road failed at step '{self.step}': {type(self.error).__name__}" + (f": {detail}" if detail else "")


def answer_free(error: BaseException) -> str:
    """What the line of a failed cloud step shows of its error: nothing that the service answered.

    The transport's own texts never hold a value sent or answered; a response that a model refuses
    shows as the count of its errors and the model; of any other error only the type is shown.
    """
    if isinstance(error, CloudServiceError):
        return str(error)
    if isinstance(error, ValidationError):
        count = error.error_count()
        return f"{count} validation error{'' if count == 1 else 's'} for {error.title}"
    return ""


@contextlib.contextmanager
def step(name: str, *, answered: bool = False):
    """Runs one step of the road; ``answered``: the step reads what the cloud service answered."""
    try:
        yield
    except Exception as error:
        raise RoadFailed(name, error, answered=answered) from error


class Stopped(BaseException):
    """A stop signal, raised wherever the road is so that it cleans up on its way out (as Ctrl-C does)."""

    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum


def stop_road(signum, frame):
    # Once: a second signal must not cut the cleanup short.
    for each in STOP_SIGNALS:
        signal.signal(each, signal.SIG_IGN)
    raise Stopped(signum)


def names(items) -> str:
    return ", ".join(items) or "(none)"


def load_migration_module(path: Path):
    """The migration module of one file, loaded from its path without entering sys.modules."""
    spec = importlib.util.spec_from_file_location(f"bookshop_migration_{path.stem}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def describe_operation(operation) -> str:
    args = getattr(operation, "forward_args", None)
    return f"{type(operation).__name__} {args[0]}" if args else type(operation).__name__


def describe_response(result) -> str:
    """A response model as its class name and set members; secret members show masked."""
    if not hasattr(result, "model_dump"):
        return repr(result)
    fields = ", ".join(f"{key}={value!r}" for key, value in result.model_dump(exclude_none=True).items())
    return f"{type(result).__name__}({fields})"


class Road:
    def __init__(self, workdir: Path, out=print):
        self.workdir = workdir
        self.app = workdir / "bookshop"
        self.out = out

    def rel(self, path: Path) -> str:
        return str(path.relative_to(self.app))

    def run(self) -> None:
        self.prepare()
        self.register_internal_classes()
        self.load_schemas()
        self.write_migrations()
        self.build()
        self.run_migrations()
        self.record_migrations()
        self.drive_cloud()
        self.out("road: done")

    # ---- 0. the application and its settings

    def prepare(self) -> None:
        with step("road: prepare the application"):
            shutil.copytree(EXAMPLE_APP, self.app, ignore=shutil.ignore_patterns("__pycache__"))
            settings.reset(app_path=self.app)
            settings.build_root_path.mkdir()
            settings.LAKEHOUSE_DB_PATH = self.workdir / "lakehouse.sqlite3"
        self.out(f"road: the bookshop application in {self.app}")
        self.out(f"road: lakehouse {settings.LAKEHOUSE_DB_PATH}")

    # ---- 1. versions

    def register_internal_classes(self) -> None:
        with step("versions: register internal classes"):
            BookshopCli.register_internal_classes()
            manager = HistoricalSchemaVersionManager()
            registered = [name for name in INTERNAL_CLASSES if manager.get_last_version(name) == ""]
        self.out(f"versions: registered {names(registered)} (last version '')")

    # ---- 2. schemas

    def load_schemas(self) -> None:
        with step("schemas: load class schemas"):
            records = list(JsonClassSchemaLoader(self.app / "schemas").iter_app_schemas())
            self.schemas = {record.object_schema.name: record.object_schema for record in records}
        for record in records:
            schema = record.object_schema
            self.out(f"schemas: loaded {schema.name} ({record.type.value}, meta class {schema.meta_class}; "
                     f"properties {names(schema.properties)})")

    # ---- 3. migrations

    def write_migrations(self) -> None:
        # The story: the shop's first release had no ISBN, the second adds it
        # and fills it in for the books already stored.
        migrations_dir = self.app / settings.MIGRATIONS_DIRECTORY_NAME
        with step("migrations: write migration files"):
            author, book = self.schemas["Author"], self.schemas["Book"]
            first_book = book.model_copy(
                update={"properties": {k: v for k, v in book.properties.items() if k != "isbn"}})
            planned = [
                ("0000_initial.py", [
                    MigrateOperation(OperationTypes.CREATE_CLASS, "Author", SchemaTypes.USER, new_schema=author),
                    MigrateOperation(OperationTypes.CREATE_CLASS, "Book", SchemaTypes.USER, new_schema=first_book),
                ]),
                ("0001_book_isbn.py", [
                    MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.USER,
                                     old_schema=first_book, new_schema=book),
                ]),
            ]
            for file_name, operations in planned:
                FileMigrationWriter.write(migrations_dir / file_name, operations)
                done = ", ".join(f"{FileMigrationWriter.operation_name_map[op.type]} {op.class_name}"
                                 for op in operations)
                self.out(f"migrations: wrote {file_name} ({done})")
            FileMigrationWriter.write_data_migration(migrations_dir / "0002_fill_isbn.py")
            self.out("migrations: wrote 0002_fill_isbn.py (data migration)")

    # ---- 4. build

    def build(self) -> None:
        app = self.app
        with step("build: models"):
            BookshopCli.build_models(app / "schemas")
            models = settings.models_root_path
            generated = [str(p.relative_to(models)) for kind in SchemaTypes
                         for p in sorted((models / kind.value).glob("*.py")) if p.name != "__init__.py"]
            self.out(f"build: models generated in {self.rel(models)}: {names(generated)}")
            recorded = ClassManager.recorded()
            self.out("build: models re-imported: " + ", ".join(
                f"{name} ({model.schema_type.value})" for name, model in recorded.items()))
        with step("build: schemas"):
            dumped = sorted(p.stem for p in settings.schemas_root_path.glob("*.json"))
            self.out(f"build: schemas dumped to {self.rel(settings.schemas_root_path)}: {names(dumped)}")
        with step("build: transactions"):
            BookshopCli.build_transactions(app)
            target = settings.transactions_root_path
            built = [p.name + ("/ (package)" if p.is_dir() else "") for p in sorted(target.iterdir())
                     if p.name != "__pycache__"]
            self.out(f"build: transactions in {self.rel(target)}: {names(built)}")
        with step("build: static files"):
            BookshopCli.build_static_files(app)
            target = settings.static_root_path
            self.out(f"build: static files in {self.rel(target)}: {names(sorted(p.name for p in target.iterdir()))}")
        with step("build: migrations"):
            BookshopCli.build_migrations(app)
            self.built_migrations = settings.models_root_path.parent / settings.MIGRATIONS_DIRECTORY_NAME
            copied = sorted(p.name for p in self.built_migrations.iterdir())
            self.out(f"build: migrations in {self.rel(self.built_migrations)}: {names(copied)}")
        with step("build: fixtures"):
            BookshopCli.build_fixtures(app)
            target = settings.models_root_path.parent / "fixtures"
            files = sorted(str(p.relative_to(target)) for p in target.rglob("*") if p.is_file())
            self.out(f"build: fixtures in {self.rel(target)}: {names(files)}")

    # ---- 5. run

    def run_migrations(self) -> None:
        with step("run: list migrations"):
            self.loader = MigrationsLoader(self.built_migrations, ModuleTypes.APP)
            listed = [migration.path.name for migration in self.loader]
            self.out(f"run: listed {len(listed)} migration files in {self.rel(self.built_migrations)}: "
                     f"{names(listed)} (initial: {self.loader.has_initial_migration}, "
                     f"last number: {self.loader.last_migration_number})")
        with step("run: run migrations forward"):
            registry = DefaultMigrationSchemas()
            executor = StateMigrationExecutor(registry)
            for migration in self.loader:
                operations = load_migration_module(migration.path).Migration.operations
                for operation in operations:
                    operation.forward(executor)
                self.out(f"run: {migration.path.name} forward: {names(describe_operation(op) for op in operations)}")
        with step("run: flush the executor"):
            executor.flush_buffer()
            self.out(f"run: flushed; the registry holds {names(registry.model_names)}")
            book = registry.get_model("Book")
            self.out(f"run: Book has {names(book.schema.properties)}")

    # ---- 6. store

    def record_migrations(self) -> None:
        with step("store: open the migration store"):
            store = FileMigrationStore()
        with step("store: record migrations"):
            for migration in self.loader:
                store.save_migration(dataclasses.replace(migration, applied_at=time.time()))
                self.out(f"store: recorded {migration.path.name}")
        with step("store: list applied migrations"):
            self.list_applied(store)
        with step("store: delete the last migration"):
            last = store.fetch_migrations()[-1]
            store.delete_migration(last)
            self.out(f"store: deleted {last.path.name}")
        with step("store: list applied migrations again"):
            self.list_applied(store)

    def list_applied(self, store) -> None:
        applied = store.fetch_migrations()
        for migration in applied:
            at = time.strftime("%H:%M:%S", time.localtime(migration.applied_at))
            self.out(f"store: applied {migration.path.name} (number {migration.number}, "
                     f"{migration.type.value}, at {at})")
        self.out(f"store: {len(applied)} applied migrations")

    # ---- 7. cloud

    def drive_cloud(self) -> None:
        key = Fernet.generate_key()
        client_id, client_secret = "bookshop-road", secrets.token_urlsafe(24)
        with step("cloud: start the local service"):
            service = CloudServiceStandin(key, client_id, client_secret, lifetime=60).start()
        try:
            settings.CLOUD_SERVICE_URL = service.url
            settings.CLOUD_SERVICE_KEY = key.decode()
            settings.CLOUD_CLIENT_ID = client_id
            settings.CLOUD_CLIENT_SECRET = client_secret
            self.out(f"cloud: local service at {service.url} (key and credentials made for this run)")
            with step("cloud: EnvCreate", answered=True):
                env = CreateEnvAction().action(env_name=ENVIRONMENT, application_name="bookshop")
                self.out(f"cloud: EnvCreate -> {describe_response(env)}")
            for name in ("DATABASE_PASSWORD", "MAIL_API_TOKEN"):
                with step("cloud: CreateSecret", answered=True):
                    added = AddSecretAction().action(name, secrets.token_urlsafe(16), ENVIRONMENT)
                    self.out(f"cloud: CreateSecret {name} (value not shown) -> {added}")
            with step("cloud: ListSecrets", answered=True):
                listed = ListSecretsAction().action(ENVIRONMENT)
                self.out(f"cloud: ListSecrets -> {names(entry.name for entry in listed.secrets)} "
                         f"in {listed.env_name} (names only)")
            with step("cloud: ListDeploys", answered=True):
                deployments = ListDeploysAction().action(list_all=True).deployments
                self.out("cloud: ListDeploys -> " + names(f"{d.deployment_id} ({d.status})" for d in deployments))
            with step("cloud: CheckDeployStatus", answered=True):
                checked = UpdateDeployAction().action(deployments[0].deployment_id)
                self.out(f"cloud: CheckDeployStatus -> {describe_response(checked)}")
            self.out(f"cloud: the service answered {len(service.received)} commands: "
                     f"{names(r.command for r in service.received)}")
        finally:
            service.stop()
        self.out("cloud: local service stopped")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Take the example bookshop application through the whole road.")
    parser.add_argument("-v", "--verbose", action="store_true", help="show the traceback of a failed step")
    args = parser.parse_args(argv)
    saved = dict(vars(settings))
    handlers = {signum: signal.signal(signum, stop_road) for signum in STOP_SIGNALS}
    try:
        with step("road: make the temporary directory"):
            workdir = tempfile.TemporaryDirectory(prefix="vaskor-road-")
        try:
            Road(Path(workdir.name)).run()
        finally:
            with step("road: remove the temporary directory"):
                workdir.cleanup()
    except RoadFailed as failed:
        sys.stdout.flush()
        if args.verbose:
            traceback.print_exception(failed.error, file=sys.stderr)
        print(failed, file=sys.stderr)
        return 1
    except Stopped as stopped:
        sys.stdout.flush()
        print(f"road stopped by {signal.Signals(stopped.signum).name}", file=sys.stderr)
        return 128 + stopped.signum
    finally:
        for signum, handler in handlers.items():
            signal.signal(signum, handler)
        vars(settings).clear()
        vars(settings).update(saved)
    return 0


if __name__ == "__main__":
    sys.exit(main())
