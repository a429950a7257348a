"""The applied-migration store (quarnel): plain Python, the same compiled by
Cython, ours; on the SQLite stand-in lakehouse and with a no-op operation
manager (whose results are ready-made), so that the store's own work shows.

    python3 bench/bench_store.py [-k REGEX] [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import sys
import types
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Scenario as S  # noqa: E402
from harness import Table, main, scratch  # noqa: E402

SQL_ROWS = 1_000
MEMORY_ROWS = 10_000


class Result:
    """An operation result of the data layer."""

    def __init__(self, success=True, data=None, message=None, exception=None):
        self.success, self.data, self.message, self.exception = success, data, message, exception


class NoopManager:
    """An operation manager that answers at once: `rows` to every query, success to every command."""

    def __init__(self, rows=None, success=True):
        self.query_result = Result(success, rows, None if success else "no table", None if success else KeyError("x"))
        self.command_result = Result(success, None, None if success else "refused", None)

    def query_lakehouse(self, statement):
        return self.query_result

    def perform_data_command_lakehouse(self, command):
        return self.command_result


class World:
    """Settings pointed at a scratch application; a lakehouse file with SQL_ROWS live records."""

    def __init__(self):
        from vaskor.configs.main import settings

        self.settings = settings
        self.saved = dict(vars(settings))
        self.tmp = scratch("store")
        settings.reset(app_path=self.tmp)
        self.read_db = self.tmp / "read.sqlite3"
        self.write_db = self.tmp / "write.sqlite3"
        settings.LAKEHOUSE_DB_PATH = self.read_db
        if not self.read_db.exists():  # made once for the run's scratch tree
            self.populate(SQL_ROWS)
        settings.LAKEHOUSE_DB_PATH = self.write_db
        self.rows = self.memory_rows(MEMORY_ROWS)

    @staticmethod
    def migration(i):
        from vaskor.migration.bemrith import MigrationFile, ModuleTypes

        contrib = i % 4 == 0
        return MigrationFile(path=Path(f"/x/{i:05d}_step.py"), type=ModuleTypes.CONTRIB if contrib else ModuleTypes.APP,
                             number=i, module="json" if contrib else None, applied_at=1_700_000_000.0 + i)

    def populate(self, count):
        """Insert `count` records in one data command, built by the store's own builders."""
        from vaskor.migration import quarnel

        store = quarnel.FileMigrationStore()
        g = quarnel.glue
        items = []
        for i in range(count):
            m = self.migration(i)
            data = store._build_migration_data(m)
            address, metadata = store._build_migration_metadata(m)
            data[quarnel.METADATA_KEY] = metadata
            data[quarnel.PRIMARY_PARTITION_KEY] = address.object_id
            items.append(g.Data(data=data))
        command = g.DataCommand(root_transaction_id=None, transaction_id=None,
                                mutations=[g.InsertData(schema=g.SchemaReference(name="Migration"), data=items)])
        result = store._operation_manager.perform_data_command_lakehouse(command=command)
        assert result.success, result.message
        store._operation_manager.close()

    @staticmethod
    def memory_rows(count):
        rows = []
        for i in range(count):
            address = {"class_name": "Migration", "class_version": "latest", "object_id": f"o{i}", "object_version": "v1"}
            rows.append(types.SimpleNamespace(data={
                "number": i, "migration_name": f"{i:05d}_step.py", "module_type": "CONTRIB" if i % 4 == 0 else "APP",
                "module_name": "json" if i % 4 == 0 else None, "applied_at": 1.0 * i,
                "_metadata": {"address": address}}))
        return rows

    def close(self):
        vars(self.settings).clear()
        vars(self.settings).update(self.saved)


_world: World | None = None


def world() -> World:
    global _world
    if _world is None:
        _world = World()
    return _world


def close_world():
    global _world
    if _world is not None:
        _world.close()
        _world = None


def store_env(side):
    q = side.load("migration.quarnel")
    b = side.load("migration.bemrith")
    w = world()
    from vaskor_utils.models.data_models.address import Address

    def store(manager=None):
        s = q.FileMigrationStore()
        if manager is not None:
            s._operation_manager = manager
        return s

    stored_address = Address(class_name="Migration", object_id="obj1", object_version="ver1")
    m = b.MigrationFile(path=Path("/app/migrations/0001_step.py"), type=b.ModuleTypes.APP, number=1, applied_at=1.0)
    stored = b.MigrationFile(path=m.path, type=m.type, number=1, applied_at=1.0, stored_address=stored_address)
    return {
        "settings": w.settings,
        "READ_DB": w.read_db,
        "WRITE_DB": w.write_db,
        "Store": q.FileMigrationStore,
        "sql": store(),
        "noop": store(NoopManager([])),
        "memory": store(NoopManager(w.rows)),
        "failing": store(NoopManager(success=False)),
        "m": m,
        "stored": stored,
        "address": stored_address,
        "data": {"number": 1},
        "metadata": {"address": {}},
    }


READ = "settings.LAKEHOUSE_DB_PATH = READ_DB"
WRITE = "settings.LAKEHOUSE_DB_PATH = WRITE_DB"

STORE = Table("quarnel: applied-migration store (no-op operation manager unless SQLite)", store_env, [
    S("FileMigrationStore() (registers the table)", "Store()", setup=WRITE),
    S(f"fetch_migrations(), SQLite, {SQL_ROWS:,} rows", "sql.fetch_migrations()", setup=READ, repeat=9),
    S("save_migration(m), SQLite (one insert, commit)", "sql.save_migration(m)", setup=WRITE, repeat=9),
    S("fetch_migrations(), no rows (the query objects)", "noop.fetch_migrations()"),
    S(f"fetch_migrations(), {MEMORY_ROWS:,} rows in memory", "memory.fetch_migrations()", repeat=9),
    S("save_migration(m)", "noop.save_migration(m)"),
    S("delete_migration(m) of a stored record", "noop.delete_migration(stored)"),
    S("delete_migration(m) when stored_address is empty", "noop.delete_migration(m)"),
    S("_build_migration_data(m)", "noop._build_migration_data(m)"),
    S("_build_migration_metadata(m)", "noop._build_migration_metadata(m)"),
    S("_build_migration_metadata(m, object_id='obj1')", "noop._build_migration_metadata(m, object_id='obj1')"),
    S("_save_historical_data(address=..., data=..., metadata=...)",
      "noop._save_historical_data(address=address, data=data, metadata=metadata)"),
    S("fails: fetch_migrations() when the query fails (QueryError)",
      "try:\n    failing.fetch_migrations()\nexcept Exception:\n    pass"),
    S("fails: save_migration(m) when the insert fails (CommandError)",
      "try:\n    failing.save_migration(m)\nexcept Exception:\n    pass"),
    S("fails: _save_historical_data(address, None, {}) (exact-type TypeError)",
      "try:\n    noop._save_historical_data(address, None, metadata)\nexcept TypeError:\n    pass"),
    S("fails: save_migration() (binding TypeError)", "try:\n    noop.save_migration()\nexcept TypeError:\n    pass"),
], close=close_world)


# The listing's own per-row work: the host's records, enumeration, path and
# address types replaced by builtins in the module (records are dicts, the
# module type a text, directories numbers), on every side alike.
CHEAP = {"MigrationFile": dict, "Address": dict, "ModuleTypes": str,
         "contrib_to_module_root_path": len,
         "settings": types.SimpleNamespace(APP_PATH=1.0, MIGRATIONS_DIRECTORY_NAME=4.0)}
_patched: list = []


def cheap_env(side):
    q = side.load("migration.quarnel")
    _patched.append((q, {name: getattr(q, name) for name in CHEAP}))
    for name, value in CHEAP.items():
        setattr(q, name, value)
    rows = [types.SimpleNamespace(data=dict(r.data, migration_name=2.0, module_name=None if i % 4 else "json"))
            for i, r in enumerate(World.memory_rows(MEMORY_ROWS))]
    s = q.FileMigrationStore.__new__(q.FileMigrationStore)
    s._operation_manager = NoopManager(rows)
    return {"store": s}


def unpatch():
    while _patched:
        q, saved = _patched.pop()
        for name, value in saved.items():
            setattr(q, name, value)


LISTING = Table("quarnel: listing's own per-row work (host records replaced by builtins)", cheap_env, [
    S(f"fetch_migrations(), {MEMORY_ROWS:,} rows in memory, records as builtins", "store.fetch_migrations()",
      repeat=9),
], close=unpatch)

TABLES = [STORE, LISTING]

if __name__ == "__main__":
    main(TABLES, __file__)
