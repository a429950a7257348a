"""Every public path of the applied-migration store, run many times: allocations stay flat.

Paths against the in-memory fake data layer run 10^5 times. Paths that write
to the real SQLite lakehouse (each save is a committed, synced transaction)
run 2,000 times; reads and refused writes on it run 20,000 times.
"""

import types
from pathlib import Path

import pytest
from leakcheck import assert_flat, swallow

from vaskor.configs.main import settings
from vaskor.migration import quarnel
from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor_utils.models.data_models.address import Address

RUNS = 100_000
DB_READ_RUNS = 20_000
DB_WRITE_RUNS = 2_000

STORED = Address(class_name="Migration", object_id="obj", object_version="v1")
MIGRATION = MigrationFile(path=Path("/m/0001_a.py"), type=ModuleTypes.APP, number=1, applied_at=2.0)
STORED_MIGRATION = MigrationFile(path=Path("/m/0001_a.py"), type=ModuleTypes.CONTRIB, number=1, module="json",
                                 stored_address=STORED)
ROW = {"number": 1, "migration_name": "0001_a.py", "module_type": "APP", "module_name": None, "applied_at": 1.0,
       "_metadata": {"address": {"class_name": "Migration", "object_id": "o", "object_version": "v"}}}
CONTRIB_ROW = dict(ROW, module_name="json", module_type="CONTRIB")


class Result:
    def __init__(self, success=True, message=None, exception=None, data=None):
        self.success, self.message, self.exception, self.data = success, message, exception, data


class FakeOperations:
    query_result = Result(data=[types.SimpleNamespace(data=ROW), types.SimpleNamespace(data=CONTRIB_ROW)] * 2)
    command_result = Result()

    def query_lakehouse(self, statement):
        return self.query_result

    def perform_data_command_lakehouse(self, command):
        return self.command_result


@pytest.fixture
def fake_store():
    store = quarnel.FileMigrationStore()
    store._operation_manager = FakeOperations()
    return store


def test_construction():
    assert_flat(quarnel.FileMigrationStore, runs=RUNS)


def test_fake_paths(fake_store):
    assert_flat(fake_store.fetch_migrations, runs=RUNS)
    assert_flat(lambda: fake_store.save_migration(MIGRATION), runs=RUNS)
    assert_flat(lambda: fake_store.delete_migration(STORED_MIGRATION), runs=RUNS)
    assert_flat(lambda: fake_store.delete_migration(MIGRATION), runs=RUNS)
    assert_flat(lambda: quarnel.FileMigrationStore._build_migration_metadata(MIGRATION, object_id=""), runs=RUNS)


FETCH = lambda store: store.fetch_migrations()
SAVE = lambda store: store.save_migration(MIGRATION)
DELETE = lambda store: store.delete_migration(STORED_MIGRATION)


@pytest.mark.parametrize(
    "op, cause, error",
    [
        (FETCH, ValueError("db"), quarnel.QueryError),
        (SAVE, ValueError("db"), quarnel.CommandError),
        (DELETE, ValueError("db"), quarnel.CommandError),
        (FETCH, ValueError, quarnel.QueryError),
        (SAVE, None, quarnel.CommandError),
        (FETCH, "not an exception", TypeError),
    ],
)
def test_fake_failures(fake_store, op, cause, error):
    fake_store._operation_manager.query_result = Result(success=False, message="m", exception=cause)
    fake_store._operation_manager.command_result = Result(success=False, message=None, exception=cause)
    assert_flat(swallow(lambda: op(fake_store), error), runs=RUNS)


def test_bad_input(fake_store):
    sub = type("SubDict", (dict,), {})()
    assert_flat(swallow(lambda: fake_store._save_historical_data(STORED, sub, {}), TypeError), runs=RUNS)
    assert_flat(swallow(lambda: fake_store._save_historical_data(STORED, {}, None), TypeError), runs=RUNS)
    assert_flat(swallow(lambda: fake_store.save_migration(), TypeError), runs=RUNS)
    assert_flat(swallow(lambda: fake_store.fetch_migrations(1), TypeError), runs=RUNS)

    fake_store._operation_manager.query_result = Result(data=[types.SimpleNamespace(data={"number": 1})])
    assert_flat(swallow(fake_store.fetch_migrations, KeyError), runs=RUNS)
    fake_store._operation_manager.query_result = Result(
        data=[types.SimpleNamespace(data=dict(ROW, _metadata={"address": None}))]
    )
    assert_flat(swallow(fake_store.fetch_migrations, TypeError), runs=RUNS)

    class Odd(quarnel.FileMigrationStore):
        @classmethod
        def _build_migration_metadata(cls, migration, object_id=None):
            return (1, 2, 3)

    odd = Odd()
    assert_flat(swallow(lambda: odd.save_migration(MIGRATION), ValueError), runs=RUNS)


@pytest.fixture
def lakehouse(tmp_path):
    previous = settings.APP_PATH
    settings.reset(app_path=tmp_path)
    yield quarnel.FileMigrationStore()
    settings.reset(app_path=previous)


def test_sqlite_paths(lakehouse):
    store = lakehouse
    for number in range(3):
        store.save_migration(MIGRATION)
    assert_flat(store.fetch_migrations, runs=DB_READ_RUNS)

    refused = MigrationFile(path=Path("/m/0001_a.py"), type=ModuleTypes.APP, number="one")
    assert_flat(swallow(lambda: store.save_migration(refused), quarnel.CommandError), runs=DB_READ_RUNS)

    def save_then_delete():
        store.save_migration(MIGRATION)
        store.delete_migration(store.fetch_migrations()[-1])

    assert_flat(save_then_delete, runs=DB_WRITE_RUNS, warmup=50)
    assert len(store.fetch_migrations()) == 3
