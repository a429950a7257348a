"""The road of a migration, end to end, in a throw-away application directory.

1. An application's class schemas are loaded from JSON files and enriched.
2. Migration files are written for them (and for a later schema change).
3. The migration files are listed in number order, loaded, and their
   operations run forward against the state executor, which is flushed.
4. Each applied migration is recorded in the lakehouse (SQLite), listed back,
   and one is deleted again.

Run: python3 demo/migrate.py [APP_DIR]
"""

import importlib.util
import json
import sys
import tempfile
from pathlib import Path

from vaskor.configs.main import settings
from vaskor.migration.base_migration_schemas import DefaultMigrationSchemas
from vaskor.migration.bemrith import MigrateOperation, ModuleTypes, OperationTypes
from vaskor.migration.executors.drovane import StateMigrationExecutor
from vaskor.migration.orvenin import FileMigrationWriter
from vaskor.migration.plindar import JsonClassSchemaLoader
from vaskor.migration.quarnel import FileMigrationStore
from vaskor.migration.soldane import MigrationsLoader
from vaskor_utils.models.enums import SchemaTypes


def load_migration(path):
    spec = importlib.util.spec_from_file_location(f"demo_migration_{path.stem}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.Migration


def main(app_dir):
    settings.reset(app_path=app_dir)
    schemas_dir = app_dir / "schemas"
    schemas_dir.mkdir(parents=True, exist_ok=True)
    (schemas_dir / "Book.json").write_text(json.dumps({
        "name": "Book", "description": "A book",
        "properties": {"title": {"type": "string", "required": True}},
    }))

    print("== class schemas of the application")
    user_schemas = [record.object_schema for record in JsonClassSchemaLoader(schemas_dir).iter_app_schemas()]
    for schema in user_schemas:
        print(f"  {schema.name} (meta class {schema.meta_class})")

    print("== writing migration files")
    migrations_dir = app_dir / settings.MIGRATIONS_DIRECTORY_NAME
    book = user_schemas[0]
    changed = book.model_copy(update={"description": "A book with an author"})
    FileMigrationWriter.write(migrations_dir / "0000_initial.py", [
        MigrateOperation(OperationTypes.CREATE_CLASS, "Book", SchemaTypes.USER, new_schema=book)])
    FileMigrationWriter.write(migrations_dir / "0001_describe_book.py", [
        MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.USER, old_schema=book, new_schema=changed)])
    FileMigrationWriter.write_data_migration(migrations_dir / "0002_fill_books.py")
    for path in sorted(migrations_dir.iterdir()):
        print(f"  {path.name}")

    print("== running them forward")
    loader = MigrationsLoader(migrations_dir, ModuleTypes.APP)
    print(f"  initial migration present: {loader.has_initial_migration}, last number: {loader.last_migration_number}")
    registry = DefaultMigrationSchemas()
    executor = StateMigrationExecutor(registry)
    store = FileMigrationStore()
    for migration_file in loader:
        for operation in load_migration(migration_file.path).operations:
            operation.forward(executor)
        print(f"  {migration_file.number}: {migration_file.path.name} ({len(executor._buffer)} class(es) buffered)")
    executor.flush_buffer()
    print(f"  registry now holds: {', '.join(registry.model_names)}")
    for migration_file in loader:
        store.save_migration(migration_file)

    print("== applied migrations in the lakehouse")
    stored = store.fetch_migrations()
    for record in stored:
        print(f"  {record.number}: {record.path.name} at {record.stored_address.object_id}")
    store.delete_migration(stored[-1])
    print(f"  after deleting the last one: {[r.number for r in store.fetch_migrations()]}")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        main(Path(sys.argv[1]).resolve())
    else:
        with tempfile.TemporaryDirectory() as tmp:
            main(Path(tmp))
