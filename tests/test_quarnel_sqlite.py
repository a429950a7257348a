"""Applied-migration store on a real lakehouse file (the SQLite-backed data layer)."""

import json
import os
import sqlite3
import subprocess
import sys
from pathlib import Path

import pytest

from vaskor.configs.main import settings
from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor.migration.quarnel import FileMigrationStore
from vaskor.migration.utils import contrib_to_module_root_path
from vaskor_data.errors import CommandError, QueryError, RecordError


@pytest.fixture
def app(tmp_path):
    previous = settings.APP_PATH
    settings.reset(app_path=tmp_path)
    yield tmp_path
    settings.reset(app_path=previous)


def listed(number, module_type=ModuleTypes.APP, module=None, name=None, applied_at=None):
    name = name or f"{number:04d}_step.py"
    return MigrationFile(path=Path("/listed/from/disk") / name, type=module_type, number=number, module=module,
                         applied_at=applied_at)


def summary(migrations):
    return [
        (m.number, str(m.path), m.type.value, m.module, m.applied_at, m.stored_address.model_dump())
        for m in migrations
    ]


def db_counts(app):
    with sqlite3.connect(settings.LAKEHOUSE_DB_PATH) as conn:
        return (
            conn.execute('SELECT count(*) FROM "Migration"').fetchone()[0],
            conn.execute("SELECT count(*) FROM _vaskor_versions").fetchone()[0],
        )


FETCH_IN_NEW_PROCESS = """
import json, sys
from vaskor.migration.quarnel import FileMigrationStore
ms = FileMigrationStore().fetch_migrations()
print(json.dumps([(m.number, str(m.path), m.type.value, m.module, m.applied_at, m.stored_address.model_dump())
                  for m in ms]))
"""


def test_round_trip(app):
    store = FileMigrationStore()
    assert store.fetch_migrations() == []
    saved = [
        listed(0, applied_at=1700000000.25),
        listed(1, ModuleTypes.CORE, applied_at=1700000001.5),
        listed(2, ModuleTypes.CONTRIB, module="json", applied_at=None),
    ]
    for m in saved:
        assert store.save_migration(m) is None

    fetched = store.fetch_migrations()
    assert [(m.number, m.type, m.module, m.applied_at) for m in fetched] == [
        (m.number, m.type, m.module, m.applied_at) for m in saved
    ]
    app_dir = app / "migrations"
    assert [m.path for m in fetched] == [
        app_dir / "0000_step.py",
        app_dir / "0001_step.py",
        contrib_to_module_root_path("json") / "0002_step.py",
    ]
    ids = {m.stored_address.object_id for m in fetched}
    assert len(ids) == 3
    for m in fetched:
        assert m.stored_address.class_name == "Migration"
        assert m.stored_address.object_version

    # Deleting hides that record only.
    assert store.delete_migration(fetched[1]) is None
    after = store.fetch_migrations()
    assert summary(after) == summary([fetched[0], fetched[2]])
    assert db_counts(app) == (4, 4)  # nothing is removed: the deletion is a new version

    # The same file saved twice is two records.
    store.save_migration(saved[0])
    twice = store.fetch_migrations()
    assert [m.number for m in twice] == [0, 2, 0]
    assert twice[0].stored_address.object_id != twice[2].stored_address.object_id

    # Another process opening the file sees the same list.
    del store
    out = subprocess.run(
        [sys.executable, "-c", FETCH_IN_NEW_PROCESS],
        env={**os.environ, "VASKOR_APP_PATH": str(app)},
        cwd="/",
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    assert [tuple(x) for x in json.loads(out)] == summary(twice)


def test_stored_metadata(app):
    store = FileMigrationStore()
    store.save_migration(listed(4, ModuleTypes.CONTRIB, module="json"))
    (m,) = store.fetch_migrations()
    store.delete_migration(m)
    with sqlite3.connect(settings.LAKEHOUSE_DB_PATH) as conn:
        rows = conn.execute('SELECT "_pk", "_sk", "_metadata" FROM "Migration" ORDER BY rowid').fetchall()
    (pk1, sk1, md1), (pk2, sk2, md2) = [(pk, sk, json.loads(md)) for pk, sk, md in rows]
    assert pk1 == pk2 == m.stored_address.object_id
    assert sk1 == m.stored_address.object_version != sk2
    assert md1["class_schema_type"] == "contrib"
    assert md1["is_deleted"] is False and "prior_version" not in md1
    assert md2["prior_version"] == sk1 and md2["is_deleted"] is True
    assert md2["address"]["object_id"] == pk1


def test_refused_save_leaves_nothing(app):
    store = FileMigrationStore()
    store.save_migration(listed(1))
    before = db_counts(app)
    bad_ones = [listed(n, name="0009_bad.py") for n in ("1", True, None, 1.0, 2**63, -(2**63) - 1, 10**5000)] + [
        listed(2, applied_at=a) for a in ("noon", float("nan"), 10**400)
    ]
    for bad in bad_ones:
        with pytest.raises(CommandError) as info:
            store.save_migration(bad)
        assert info.value.args[0].startswith("Failed to save historical data: Field ")
        assert isinstance(info.value.__cause__, RecordError)
    assert db_counts(app) == before
    assert [m.number for m in store.fetch_migrations()] == [1]


def test_deleting_twice_is_refused(app):
    store = FileMigrationStore()
    store.save_migration(listed(1))
    store.save_migration(listed(2))
    first, second = store.fetch_migrations()
    store.delete_migration(first)
    with pytest.raises(CommandError, match="is not its latest version"):
        store.delete_migration(first)
    assert [m.number for m in store.fetch_migrations()] == [2]
    assert store.delete_migration(listed(2)) is None  # never stored: nothing written
    assert db_counts(app) == (3, 3)


def test_hostile_text_is_stored_as_data(app):
    store = FileMigrationStore()
    name = "0001_x'); DROP TABLE \"Migration\"; --.py"
    store.save_migration(listed(1, name=name))
    (m,) = store.fetch_migrations()
    assert m.path.name == name
    assert db_counts(app) == (1, 1)


def test_a_failing_command_writes_none_of_its_records(app):
    import vaskor_glue as glue

    store = FileMigrationStore()
    good = store._build_migration_data(listed(1))
    good["_metadata"] = store._build_migration_metadata(listed(1))[1]
    good["_pk"] = "a" * 32
    bad = dict(good, number="one", _pk="b" * 32)
    reference = glue.SchemaReference(name="Migration")
    command = glue.DataCommand(
        root_transaction_id=None,
        transaction_id=None,
        mutations=[glue.InsertData(schema=reference, data=[glue.Data(data=good), glue.Data(data=bad)])],
    )
    result = store._operation_manager.perform_data_command_lakehouse(command=command)
    assert not result.success and isinstance(result.exception, RecordError)
    assert store.fetch_migrations() == []


def test_unreadable_database_reports_query_error(app):
    store = FileMigrationStore()
    settings.LAKEHOUSE_DB_PATH.parent.mkdir(parents=True, exist_ok=True)
    settings.LAKEHOUSE_DB_PATH.write_bytes(b"this is not a database" * 100)
    with pytest.raises(QueryError, match="^Failed to fetch migrations: file is not a database$") as info:
        store.fetch_migrations()
    assert isinstance(info.value.__cause__, sqlite3.DatabaseError)
