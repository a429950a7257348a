"""Entry point of the data layer."""

from __future__ import annotations

import sqlite3
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from vaskor.configs import main as _config
from vaskor_glue import DataCommand, InsertData, QueryStatement

from vaskor_data.aliases.using import LAKEHOUSE_DB_ALIAS
from vaskor_data.connections.lakehouse import LakehouseDatabase
from vaskor_data.errors import CommandError, DataError
from vaskor_data.services.table_schema_manager import TableSchemasManager

# Failures that an operation reports in its result instead of raising.
_REPORTED = (DataError, sqlite3.Error, OSError)


@dataclass(slots=True)
class Row:
    data: dict[str, Any]


@dataclass(slots=True)
class OperationResult:
    success: bool
    message: str | None = None
    exception: BaseException | None = None
    data: list[Row] | None = None


def _failure(exc: BaseException) -> OperationResult:
    return OperationResult(success=False, message=str(exc), exception=exc)


class OperationManager:
    """Runs queries and data commands on the lakehouse named by ``settings.LAKEHOUSE_DB_PATH``.

    The setting is read at every operation; the connection is opened on first
    use and again whenever the setting names another file.
    """

    def __init__(self, using: str = LAKEHOUSE_DB_ALIAS):
        self.using = using
        self._database: LakehouseDatabase | None = None

    def _lakehouse(self) -> LakehouseDatabase:
        path = Path(_config.settings.LAKEHOUSE_DB_PATH)
        database = self._database
        if database is None or database.path != path:
            if database is not None:
                database.close()
                self._database = None
            database = self._database = LakehouseDatabase(path)
        return database

    def close(self) -> None:
        if self._database is not None:
            self._database.close()
            self._database = None

    def query_lakehouse(self, statement: QueryStatement) -> OperationResult:
        try:
            table = statement.table
            schema = TableSchemasManager().get_table(table.name, using=self.using, version=table.version)
            rows = self._lakehouse().select(schema, statement.where)
        except _REPORTED as exc:
            return _failure(exc)
        return OperationResult(success=True, data=[Row(r) for r in rows])

    def perform_data_command_lakehouse(self, command: DataCommand) -> OperationResult:
        try:
            manager = TableSchemasManager()
            batches = []
            for mutation in command.mutations:
                if not isinstance(mutation, InsertData):
                    raise CommandError(f"Unsupported mutation {mutation!r}")
                ref = mutation.schema
                schema = manager.get_table(ref.name, using=self.using, version=ref.version)
                batches.append((schema, [item.data for item in mutation.data]))
            self._lakehouse().insert(batches, command.transaction_id, command.root_transaction_id)
        except _REPORTED as exc:
            return _failure(exc)
        return OperationResult(success=True)


class DataApplication:
    """One user of the data layer; each application has its own operation manager."""

    def __init__(self) -> None:
        self.operation_manager = OperationManager()
