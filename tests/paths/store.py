"""The applied-migration store (quarnel), over an in-memory data layer and over
the SQLite stand-in lakehouse.

On the lakehouse, a save is a committed, synced transaction: reads and refused
writes run DB_READ times in the allocation test, saves DB_WRITE times.
"""

from pathlib import Path
from types import SimpleNamespace

from paths import calls, path, rows
from vaskor.configs.main import settings
from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor.migration.quarnel import CommandError, FileMigrationStore, QueryError

QUARNEL = "vaskor.migration.quarnel"
DB_READ = 20_000
DB_WRITE = 2_000


class Result:
    def __init__(self, success=True, message=None, exception=None, data=None):
        self.success, self.message, self.exception, self.data = success, message, exception, data


ROW = {"number": 1, "migration_name": "0001_a.py", "module_type": "APP", "module_name": None, "applied_at": 1.0,
       "_metadata": {"address": {"class_name": "Migration", "object_id": "o", "object_version": "v"}}}


class FakeOperations:
    """The data layer: answers `query` to every query and `command` to every data command."""

    def __init__(self, query=None, command=None):
        rows = [SimpleNamespace(data=ROW), SimpleNamespace(data=dict(ROW, module_name="json", module_type="CONTRIB"))]
        self.query_result = query or Result(data=rows)
        self.command_result = command or Result()

    def query_lakehouse(self, statement):
        return self.query_result

    def perform_data_command_lakehouse(self, command):
        return self.command_result


def store(w, cls=FileMigrationStore, **results):
    s = cls()
    s._operation_manager = FakeOperations(**results)
    return s


def migration(w, stored=False):
    address = w.address(class_name="Migration", object_id="obj", object_version="v1") if stored else None
    return MigrationFile(Path("/m/0001_a.py"), ModuleTypes.CONTRIB if stored else ModuleTypes.APP, 1,
                         module="json" if stored else None, applied_at=2.0, stored_address=address)


def failing(query=None, command=None, op="fetch", stored=False):
    """A store whose query (or data command) fails as said; `op` is the call that meets it."""

    def make(w):
        s, m = store(w, query=query, command=command), migration(w, stored)
        return {"fetch": s.fetch_migrations, "save": lambda: s.save_migration(m),
                "delete": lambda: s.delete_migration(m)}[op]

    return make


calls(QUARNEL, ("construct_store", FileMigrationStore))


@path(QUARNEL, foreign=True)
def fetch(w):
    return store(w).fetch_migrations


@path(QUARNEL, foreign=True)
def save(w):
    s, m = store(w), migration(w)
    return lambda: s.save_migration(m)


@path(QUARNEL, foreign=True)
def delete(w):
    s, m = store(w), migration(w, stored=True)
    return lambda: s.delete_migration(m)


@path(QUARNEL)
def delete_never_stored(w):
    s, m = store(w), migration(w)
    return lambda: s.delete_migration(m)


@path(QUARNEL, foreign=True)
def metadata_with_an_empty_object_id(w):
    m = migration(w)
    return lambda: FileMigrationStore._build_migration_metadata(m, object_id="")


DB = ValueError("db")

rows(
    QUARNEL,
    ("fetch_failed_with_a_cause", failing(query=Result(False, "db", DB)), {"raises": QueryError}),
    ("fetch_failed_with_a_cause_class", failing(query=Result(False, None, ValueError)), {"raises": QueryError}),
    ("fetch_failed_with_a_bad_cause", failing(query=Result(False, "db", "not an exception")), {"raises": TypeError}),
    ("save_failed_with_a_cause", failing(command=Result(False, None, DB), op="save"),
     {"foreign": True, "raises": CommandError}),
    ("delete_failed_with_a_cause", failing(command=Result(False, None, DB), op="delete", stored=True),
     {"foreign": True, "raises": CommandError}),
    ("save_failed_without_a_cause", failing(command=Result(False, "disk"), op="save"),
     {"foreign": True, "raises": CommandError}),
    ("save_failed_without_a_message_or_cause", failing(command=Result(False), op="save"),
     {"foreign": True, "raises": CommandError}),
    ("row_without_its_fields", failing(query=Result(data=[SimpleNamespace(data={"number": 1})])),
     {"foreign": True, "raises": KeyError}),
    ("stored_address_none", failing(query=Result(data=[SimpleNamespace(data=dict(ROW, _metadata={"address": None}))])),
     {"foreign": True, "raises": TypeError}),
)


class SubDict(dict):
    pass


@path(QUARNEL, raises=TypeError)
def historical_data_of_a_dict_subclass(w):
    s, address = store(w), w.address(class_name="Migration", object_id="obj", object_version="v1")
    return lambda: s._save_historical_data(address, SubDict(), {})


@path(QUARNEL, raises=TypeError)
def historical_data_not_a_dict(w):
    s = store(w)
    return lambda: s._save_historical_data(None, {}, [])


@path(QUARNEL, raises=TypeError)
def save_without_arguments(w):
    return store(w).save_migration


@path(QUARNEL, raises=TypeError)
def fetch_with_an_argument(w):
    s = store(w)
    return lambda: s.fetch_migrations(1)


class Odd(FileMigrationStore):
    def _build_migration_metadata(self, migration, object_id=None):
        return (1, 2, 3)


@path(QUARNEL, raises=ValueError)
def metadata_that_does_not_unpack(w):
    s, m = store(w, Odd), migration(w)
    return lambda: s.save_migration(m)


# ---------------------------------------------------------------- the SQLite stand-in lakehouse


def lakehouse(w):
    """A store over a lakehouse file in the scratch folder, holding three records."""
    settings.reset(app_path=w.tmp)
    s = FileMigrationStore()
    m = MigrationFile(path=Path("/m/0001_a.py"), type=ModuleTypes.APP, number=1, applied_at=2.0)
    for _ in range(3):
        s.save_migration(m)
    return s, m


@path(QUARNEL, foreign=True, runs=DB_READ)
def fetch_from_the_lakehouse(w):
    return lakehouse(w)[0].fetch_migrations


@path(QUARNEL, foreign=True, raises=CommandError, runs=DB_READ)
def save_refused_by_the_lakehouse(w):
    s = lakehouse(w)[0]
    refused = MigrationFile(path=Path("/m/0001_a.py"), type=ModuleTypes.APP, number="one")
    return lambda: s.save_migration(refused)


@path(QUARNEL, foreign=True, runs=DB_WRITE, scale=0.1, warmup=50)
def save_then_delete_on_the_lakehouse(w):
    s, m = lakehouse(w)

    def run():
        s.save_migration(m)
        stored = s.fetch_migrations()
        s.delete_migration(stored[-1])
        assert len(stored) == 4  # the three, and this run's: the last run's delete took

    return run
