"""Cost of the applied-migration store on the SQLite lakehouse.

Prints, in one run:
  - fetching 10,000 stored rows: total time, the part spent in the stand-in
    database (query_lakehouse: SQL, JSON decoding of metadata, row objects)
    and the rest (the store's own work plus the host records it builds);
  - one save: the same split (perform_data_command_lakehouse: validation,
    SQL, commit with sync);
  - for scale, the same listing and save written as plain Python over the
    same data layer, and the listing's own per-row work with the host's
    records replaced by builtins.

Usage: python bench/bench_store.py [rows]
"""

import json
import statistics
import sys
import tempfile
import time
import timeit
import types
from pathlib import Path

from vaskor.configs.main import settings
from vaskor.migration import quarnel
from vaskor.migration.bemrith import MigrationFile, ModuleTypes

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
FETCH_RUNS = 7
SAVE_RUNS = 300


class Timed:
    """Operation manager proxy that adds up the time spent inside the data layer."""

    def __init__(self, inner):
        self.inner = inner
        self.spent = 0.0

    def query_lakehouse(self, statement):
        t = time.perf_counter()
        try:
            return self.inner.query_lakehouse(statement=statement)
        finally:
            self.spent += time.perf_counter() - t

    def perform_data_command_lakehouse(self, command):
        t = time.perf_counter()
        try:
            return self.inner.perform_data_command_lakehouse(command=command)
        finally:
            self.spent += time.perf_counter() - t


def populate(store, count):
    """Insert `count` records in one data command (built by the store's own builders)."""
    g = quarnel.glue
    items = []
    for i in range(count):
        m = MigrationFile(
            path=Path(f"/x/{i:05d}_step.py"),
            type=ModuleTypes.CONTRIB if i % 4 == 0 else ModuleTypes.APP,
            number=i,
            module="json" if i % 4 == 0 else None,
            applied_at=1_700_000_000.0 + i,
        )
        data = store._build_migration_data(m)
        address, metadata = store._build_migration_metadata(m)
        data[quarnel.METADATA_KEY] = metadata
        data[quarnel.PRIMARY_PARTITION_KEY] = address.object_id
        items.append(g.Data(data=data))
    command = g.DataCommand(
        root_transaction_id=None,
        transaction_id=None,
        mutations=[g.InsertData(schema=g.SchemaReference(name="Migration"), data=items)],
    )
    result = store._operation_manager.perform_data_command_lakehouse(command=command)
    assert result.success, result.message


# ---------------------------------------------------------------- plain-Python reference


def py_fetch(store):
    q = quarnel
    glue = q.glue
    f = glue.Field(name="_metadata", child=glue.Field(name="is_deleted"))
    if f.child:
        f.child.parent = f
    result = store._operation_manager.query_lakehouse(
        statement=glue.QueryStatement(
            table=glue.SchemaReference(name=store.MIGRATION_TABLE, version=glue.Version.LATEST),
            where=glue.Conditions(
                glue.Condition(
                    field=glue.FieldReference(field=f, table_name=store.MIGRATION_TABLE),
                    lookup=glue.FieldLookup.EQ,
                    value=glue.Value(False),
                ),
                glue.Conditions(
                    glue.Condition(
                        field=glue.FieldReference(field=glue.Field(name=q.NEXT_VERSION_FIELD),
                                                  table_name=q.METADATA_TABLE_ALIAS),
                        lookup=glue.FieldLookup.ISNULL,
                        value=glue.Value(value=True),
                    ),
                    glue.Condition(
                        field=glue.FieldReference(field=glue.Field(name=q.NEXT_VERSION_FIELD),
                                                  table_name=q.METADATA_TABLE_ALIAS),
                        lookup=glue.FieldLookup.EQ,
                        value=glue.Value(value=""),
                    ),
                    connector=glue.FilterConnector.OR,
                ),
            ),
        )
    )
    if not result.success:
        raise q.QueryError(f"Failed to fetch migrations: {result.message}") from result.exception
    migrations = []
    for row in result.data or []:
        d = row.data
        if d["module_name"]:
            base = q.contrib_to_module_root_path(d["module_name"])
        else:
            base = q.settings.APP_PATH / q.settings.MIGRATIONS_DIRECTORY_NAME
        migrations.append(
            q.MigrationFile(
                number=d["number"],
                path=base / d["migration_name"],
                type=q.ModuleTypes(d["module_type"]),
                module=d["module_name"],
                applied_at=d["applied_at"],
                stored_address=q.Address(**d["_metadata"]["address"]),
            )
        )
    return migrations


def py_save(store, migration):
    q = quarnel
    m = migration
    data = {"number": m.number, "migration_name": m.path.name, "module_type": m.type.value,
            "module_name": m.module, "applied_at": m.applied_at}
    address = store.migration_address.model_copy(update={"object_id": q.get_identifier()})
    tm = q.VaskorTransactionManager()
    metadata = json.loads(
        q.Metadata(
            address=address,
            class_schema_reference=q.Reference(ref=q.ReferenceData(
                **store.migration_address.model_copy(update={"class_version": q.Versions.LATEST}).model_dump())),
            class_schema_type=q.map_module_type_to_schema_type(m.type),
            transaction=tm.transaction_object.address,
        ).model_dump_json()
    )
    data[q.METADATA_KEY] = metadata
    data[q.PRIMARY_PARTITION_KEY] = address.object_id
    glue = q.glue
    result = store._operation_manager.perform_data_command_lakehouse(
        command=glue.DataCommand(
            root_transaction_id=q.VaskorTransactionManager().get_root_transaction_id(),
            transaction_id=q.VaskorTransactionManager().transaction_id,
            mutations=[glue.InsertData(schema=glue.SchemaReference(name=address.class_name,
                                                                   version=glue.Version.LATEST),
                                       data=[glue.Data(data=data)])],
        )
    )
    if not result.success:
        raise q.CommandError(f"Failed to save historical data: {result.message}") from result.exception


# ---------------------------------------------------------------- measuring


def measure(fn, runs, timed):
    """Medians over `runs` calls of: the whole call, the time inside the data layer, the rest."""
    totals, inside, rest = [], [], []
    for _ in range(runs):
        timed.spent = 0.0
        t = time.perf_counter()
        fn()
        total = time.perf_counter() - t
        totals.append(total)
        inside.append(timed.spent)
        rest.append(total - timed.spent)
    return statistics.median(totals), statistics.median(inside), statistics.median(rest)


def report(label, total, inside, rest, unit, scale):
    print(
        f"{label:<34} total {total * scale:9.2f} {unit}   stand-in database {inside * scale:9.2f} {unit} "
        f"({inside / total:5.1%})   rest {rest * scale:9.2f} {unit}"
    )


def main():
    with tempfile.TemporaryDirectory() as tmp:
        settings.reset(app_path=tmp)
        store = quarnel.FileMigrationStore()
        timed = Timed(store._operation_manager)
        store._operation_manager = timed
        populate(store, ROWS)
        print(f"lakehouse: {settings.LAKEHOUSE_DB_PATH} with {ROWS:,} live Migration records\n")

        assert len(store.fetch_migrations()) == ROWS
        assert py_fetch(store) == store.fetch_migrations()
        total, inside, rest = measure(store.fetch_migrations, FETCH_RUNS, timed)
        report(f"fetch_migrations ({ROWS:,} rows)", total, inside, rest, "ms", 1e3)
        print(f"{'':34} per row {total / ROWS * 1e6:.2f} us, of which outside the database {rest / ROWS * 1e6:.2f} us")
        report("  same, plain Python", *measure(lambda: py_fetch(store), FETCH_RUNS, timed), "ms", 1e3)

        m = MigrationFile(path=Path("/x/00001_step.py"), type=ModuleTypes.APP, number=1, applied_at=1.0)
        report("save_migration (one record)", *measure(lambda: store.save_migration(m), SAVE_RUNS, timed), "us", 1e6)
        report("  same, plain Python", *measure(lambda: py_save(store, m), SAVE_RUNS, timed), "us", 1e6)

        # The store's own part of a save, without the database: a data layer that accepts at once.
        class Accepting:
            success, message, exception, data = True, None, None, None

            def perform_data_command_lakehouse(self, command):
                return self

        store._operation_manager = Accepting()
        n = 20_000
        t = time.perf_counter()
        for _ in range(n):
            store.save_migration(m)
        own = (time.perf_counter() - t) / n
        t = time.perf_counter()
        for _ in range(n):
            py_save(store, m)
        py_own = (time.perf_counter() - t) / n
        print(f"\nsave without the database: compiled {own * 1e6:.2f} us, plain Python {py_own * 1e6:.2f} us")

        # The listing's own per-row work: rows in memory, host records and paths replaced by builtins
        # (records are dicts, the module type a text, directories numbers), the same for both versions.
        address = {"class_name": "Migration", "object_id": "o", "object_version": "v"}
        rows = [types.SimpleNamespace(data={"number": i, "migration_name": 2.0, "module_type": "APP",
                                            "module_name": None, "applied_at": 1.0,
                                            "_metadata": {"address": address}}) for i in range(ROWS)]

        class InMemory:
            def query_lakehouse(self, statement):
                return types.SimpleNamespace(success=True, data=rows)

        store._operation_manager = InMemory()
        cheap = {"MigrationFile": dict, "Address": dict, "ModuleTypes": str,
                 "settings": types.SimpleNamespace(APP_PATH=1.0, MIGRATIONS_DIRECTORY_NAME=4.0)}
        saved = {name: getattr(quarnel, name) for name in cheap}
        for name, value in cheap.items():
            setattr(quarnel, name, value)
        try:
            assert py_fetch(store) == store.fetch_migrations()
            compiled = min(timeit.repeat(store.fetch_migrations, number=1, repeat=9))
            plain = min(timeit.repeat(lambda: py_fetch(store), number=1, repeat=9))
        finally:
            for name, value in saved.items():
                setattr(quarnel, name, value)
        print(f"listing's own work per row (records as builtins): compiled {compiled / ROWS * 1e9:.0f} ns, "
              f"plain Python {plain / ROWS * 1e9:.0f} ns")
        timed.inner.close()


if __name__ == "__main__":
    main()
