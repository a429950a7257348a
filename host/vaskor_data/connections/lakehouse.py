"""The lakehouse database: versioned records in a SQLite file.

Each registered table ``T`` is a SQLite table of its columns plus the JSON
text of each record's metadata (``METADATA_KEY``), keyed by object id
(``PRIMARY_PARTITION_KEY``) and version (``SECONDARY_PARTITION_KEY``). The
table ``_vaskor_versions`` keeps, for every version written, the transaction
that wrote it and its next version: an insert whose metadata names a
``prior_version`` must name the current latest version of that object, and
becomes its next version; an insert without one must create a new object.
A data command is applied in one SQLite transaction: all of it or nothing.

The stored metadata is the caller's, with ``address.object_id`` and
``address.object_version`` set to the record's keys and ``is_deleted``
defaulting to false.
"""

from __future__ import annotations

import json
import sqlite3
from pathlib import Path
from typing import Any, Iterable

from vaskor_glue import Conditions, FieldReference, Schema
from vaskor_utils.utils.identifier import get_identifier

from vaskor_data.connections.constants import METADATA_KEY, PRIMARY_PARTITION_KEY, SECONDARY_PARTITION_KEY
from vaskor_data.connections.historical.data_query_transform import (
    METADATA_TABLE_ALIAS,
    NEXT_VERSION_FIELD,
    VERSION_FIELDS,
    json_path,
    quote,
    transform_conditions,
)
from vaskor_data.errors import QueryError, RecordError, SchemaError

VERSIONS_TABLE = "_vaskor_versions"
_SQL_TYPES = {str: "TEXT", int: "INTEGER", float: "REAL", bool: "INTEGER"}
_INT_MIN, _INT_MAX = -(2**63), 2**63 - 1

_CREATE_VERSIONS = f"""
CREATE TABLE IF NOT EXISTS {VERSIONS_TABLE} (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT NOT NULL,
    object_id TEXT NOT NULL,
    version TEXT NOT NULL,
    {NEXT_VERSION_FIELD} TEXT,
    transaction_id TEXT,
    root_transaction_id TEXT,
    UNIQUE (table_name, object_id, version)
)"""


class _Table:
    """A registered schema as laid out in the database."""

    def __init__(self, schema: Schema):
        self.schema = schema
        self.name = schema.name
        self.properties = list(schema.properties)
        self.columns = [p.name for p in self.properties]
        for key in (PRIMARY_PARTITION_KEY, SECONDARY_PARTITION_KEY):
            if key not in self.columns:
                raise SchemaError(f"Lakehouse table {self.name!r} has no column {key!r}")
        if METADATA_KEY in self.columns:
            raise SchemaError(f"Column name {METADATA_KEY!r} of table {self.name!r} is reserved")
        self.all_columns = self.columns + [METADATA_KEY]
        self.bool_columns = [i for i, p in enumerate(self.properties) if p.type is bool]
        self.key = (self.name, tuple((p.name, p.type, p.required) for p in self.properties))
        names = ", ".join(quote(c) for c in self.all_columns)
        self.insert_sql = f"INSERT INTO {quote(self.name)} ({names}) VALUES ({', '.join('?' * len(self.all_columns))})"
        self.select_sql = (
            f"SELECT {', '.join('t.' + quote(c) for c in self.all_columns)} FROM {quote(self.name)} AS t "
            f"JOIN {VERSIONS_TABLE} AS {quote(METADATA_TABLE_ALIAS)} "
            f"ON {quote(METADATA_TABLE_ALIAS)}.table_name = ? "
            f"AND {quote(METADATA_TABLE_ALIAS)}.object_id = t.{quote(PRIMARY_PARTITION_KEY)} "
            f"AND {quote(METADATA_TABLE_ALIAS)}.version = t.{quote(SECONDARY_PARTITION_KEY)}"
        )

    def create_sql(self) -> str:
        parts = []
        for p in self.properties:
            parts.append(f"{quote(p.name)} {_SQL_TYPES[p.type]}{' NOT NULL' if p.required else ''}")
        parts.append(f"{quote(METADATA_KEY)} TEXT NOT NULL")
        for c in self.schema.constraints:
            parts.append(f"CONSTRAINT {quote(c.name)} PRIMARY KEY ({', '.join(quote(f) for f in c.fields)})")
        return f"CREATE TABLE IF NOT EXISTS {quote(self.name)} ({', '.join(parts)})"

    def resolve(self, ref: FieldReference, params: list) -> str:
        """SQL expression of a field reference (for the condition transform)."""
        table_name = self.name if ref.table_name is None else ref.table_name
        field = ref.field
        if table_name == self.name:
            if field.name not in self.all_columns:
                raise QueryError(f"Table {self.name!r} has no field {field.name!r}")
            expr = f"t.{quote(field.name)}"
        elif table_name == METADATA_TABLE_ALIAS:
            if field.name not in VERSION_FIELDS:
                raise QueryError(f"{METADATA_TABLE_ALIAS!r} has no field {field.name!r}")
            expr = f"{quote(METADATA_TABLE_ALIAS)}.{quote(field.name)}"
        else:
            raise QueryError(f"Unknown table {table_name!r} in a query on {self.name!r}")
        if field.child is None:
            return expr
        if field.name != METADATA_KEY:
            raise QueryError(f"Field {field.name!r} of {table_name!r} holds no JSON")
        params.append(json_path(field))
        return f"json_extract({expr}, ?)"

    def check_record(self, data: Any) -> tuple[str, str, dict, list]:
        """Object id, version, metadata and column values of one record; raises ``RecordError``."""
        if not isinstance(data, dict):
            raise RecordError(f"A record for table {self.name!r} must be a dict, not {type(data).__name__}")
        unknown = [k for k in data if k not in self.all_columns]
        if unknown:
            raise RecordError(f"Table {self.name!r} has no fields {unknown}")
        metadata = data.get(METADATA_KEY)
        if not isinstance(metadata, dict):
            raise RecordError(f"A record for table {self.name!r} has no metadata under {METADATA_KEY!r}")
        object_id = data.get(PRIMARY_PARTITION_KEY)
        if not isinstance(object_id, str) or not object_id:
            raise RecordError(f"A record for table {self.name!r} has no object id under {PRIMARY_PARTITION_KEY!r}")
        version = data.get(SECONDARY_PARTITION_KEY)
        if version is None:
            version = get_identifier()
        values = []
        for p in self.properties:
            name = p.name
            if name == SECONDARY_PARTITION_KEY:
                value = version
            else:
                value = data.get(name, p.default)
            if value is None:
                if p.required:
                    raise RecordError(f"Field {name!r} of table {self.name!r} is required")
            elif p.type is float and type(value) is int:
                try:
                    value = float(value)
                except OverflowError:
                    raise RecordError(f"Field {name!r} of table {self.name!r} is out of range") from None
            elif type(value) is not p.type:
                raise RecordError(
                    f"Field {name!r} of table {self.name!r} must be {p.type.__name__}, not {type(value).__name__}"
                )
            elif p.type is int and not _INT_MIN <= value <= _INT_MAX:
                # SQLite keeps 64-bit integers only.
                raise RecordError(f"Field {name!r} of table {self.name!r} is out of range")
            elif p.type is float and value != value:
                # SQLite would keep NaN as NULL: the value read back would not be the one written.
                raise RecordError(f"Field {name!r} of table {self.name!r} is not a number: {value}")
            values.append(value)

        stored = dict(metadata)
        address = stored.get("address")
        if isinstance(address, dict):
            stored["address"] = {**address, "object_id": object_id, "object_version": version}
        stored.setdefault("is_deleted", False)
        try:
            values.append(json.dumps(stored, allow_nan=False))
        except (TypeError, ValueError) as exc:
            raise RecordError(f"Metadata of a record for table {self.name!r} is not JSON: {exc}") from exc
        return object_id, version, stored, values


class LakehouseDatabase:
    """One connection to the SQLite file at ``path`` (created with its directory when missing)."""

    def __init__(self, path: str | Path):
        self.path = Path(path)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self._conn = sqlite3.connect(self.path, isolation_level=None)
        self._conn.execute("PRAGMA journal_mode=WAL")
        self._conn.execute(_CREATE_VERSIONS)
        self._tables: dict[str, _Table] = {}

    def close(self) -> None:
        self._conn.close()

    def __del__(self) -> None:
        # The data application that opened it has no close of its own in every
        # user's hands (a migration store, say): the connection goes with the
        # last reference to it rather than stay open until the process ends.
        conn = getattr(self, "_conn", None)
        if conn is not None:
            conn.close()

    def _table(self, schema: Schema) -> _Table:
        key = (schema.name, tuple((p.name, p.type, p.required) for p in schema.properties))
        table = self._tables.get(schema.name)
        if table is not None and table.key == key:
            return table
        table = _Table(schema)
        self._conn.execute(table.create_sql())
        found = [row[1] for row in self._conn.execute(f"PRAGMA table_info({quote(table.name)})")]
        if found != table.all_columns:
            raise SchemaError(
                f"Table {table.name!r} in {str(self.path)!r} has the columns {found}, not {table.all_columns}"
            )
        self._tables[schema.name] = table
        return table

    def select(self, schema: Schema, where: Conditions | None) -> list[dict]:
        table = self._table(schema)
        params: list = [table.name]
        sql = table.select_sql
        if where is not None:
            sql += " WHERE " + transform_conditions(where, table.resolve, params)
        sql += f" ORDER BY {quote(METADATA_TABLE_ALIAS)}.seq"
        names = table.all_columns
        bools = table.bool_columns
        loads = json.loads
        rows = []
        for values in self._conn.execute(sql, params):
            row = dict(zip(names, values))
            row[METADATA_KEY] = loads(row[METADATA_KEY])
            for i in bools:
                if values[i] is not None:
                    row[names[i]] = bool(values[i])
            rows.append(row)
        return rows

    def insert(
        self,
        batches: Iterable[tuple[Schema, list]],
        transaction_id: str | None = None,
        root_transaction_id: str | None = None,
    ) -> None:
        """Insert every record of every batch, all in one transaction."""
        planned = [(self._table(schema), records) for schema, records in batches]
        conn = self._conn
        conn.execute("BEGIN IMMEDIATE")
        try:
            for table, records in planned:
                for data in records:
                    self._insert_one(table, data, transaction_id, root_transaction_id)
        except BaseException:
            conn.execute("ROLLBACK")
            raise
        conn.execute("COMMIT")

    def _insert_one(self, table: _Table, data: Any, transaction_id, root_transaction_id) -> None:
        conn = self._conn
        object_id, version, metadata, values = table.check_record(data)
        prior = metadata.get("prior_version")
        if prior is None:
            if conn.execute(
                f"SELECT 1 FROM {VERSIONS_TABLE} WHERE table_name = ? AND object_id = ? LIMIT 1",
                (table.name, object_id),
            ).fetchone():
                raise RecordError(
                    f"Object {object_id!r} of table {table.name!r} exists; a new version must name its prior_version"
                )
        else:
            updated = conn.execute(
                f"UPDATE {VERSIONS_TABLE} SET {NEXT_VERSION_FIELD} = ? "
                f"WHERE table_name = ? AND object_id = ? AND version = ? AND {NEXT_VERSION_FIELD} IS NULL",
                (version, table.name, object_id, prior),
            ).rowcount
            if updated != 1:
                raise RecordError(
                    f"Version {prior!r} of object {object_id!r} of table {table.name!r} is not its latest version"
                )
        conn.execute(
            f"INSERT INTO {VERSIONS_TABLE} (table_name, object_id, version, transaction_id, root_transaction_id) "
            "VALUES (?, ?, ?, ?, ?)",
            (table.name, object_id, version, transaction_id, root_transaction_id),
        )
        conn.execute(table.insert_sql, values)
