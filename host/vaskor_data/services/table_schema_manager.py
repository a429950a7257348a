"""Registry of table schemas, per connection alias (process-wide).

A schema is checked when it is registered: table, column and constraint
names must be plain identifiers (they become SQL identifiers), column types
one of ``str``, ``int``, ``float``, ``bool``, and key fields must be columns.
Registering a name again replaces its schema.
"""

import re

from vaskor_glue import PrimaryKeyConstraint, Schema, Version

from vaskor_data.aliases.using import LAKEHOUSE_DB_ALIAS
from vaskor_data.errors import SchemaError

COLUMN_TYPES = (str, int, float, bool)
_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def check_identifier(name: object, what: str) -> str:
    if not isinstance(name, str) or not _IDENTIFIER.match(name):
        raise SchemaError(f"Invalid {what} name {name!r}")
    return name


class TableSchemasManager:
    """Every instance shares one registry."""

    _tables: dict[str, dict[str, Schema]] = {}

    def register_table(self, schema: Schema, using: str = LAKEHOUSE_DB_ALIAS) -> None:
        check_identifier(schema.name, "table")
        if schema.name.startswith("_vaskor"):
            raise SchemaError(f"Table name {schema.name!r} is reserved")
        names = []
        for prop in schema.properties:
            names.append(check_identifier(prop.name, "column"))
            if prop.type not in COLUMN_TYPES:
                raise SchemaError(f"Column {prop.name!r} of table {schema.name!r} has unsupported type {prop.type!r}")
        if len(set(names)) != len(names):
            raise SchemaError(f"Table {schema.name!r} names a column twice")
        for constraint in schema.constraints:
            if not isinstance(constraint, PrimaryKeyConstraint):
                raise SchemaError(f"Unsupported constraint {constraint!r} on table {schema.name!r}")
            check_identifier(constraint.name, "constraint")
            missing = [f for f in constraint.fields if f not in names]
            if missing or not constraint.fields:
                raise SchemaError(f"Primary key {constraint.name!r} of table {schema.name!r} names unknown columns {missing}")
        self._tables.setdefault(using, {})[schema.name] = schema

    def get_table(self, name: str, using: str = LAKEHOUSE_DB_ALIAS, version: str | Version = Version.LATEST) -> Schema:
        schema = self._tables.get(using, {}).get(name)
        if schema is None:
            raise SchemaError(f"Table {name!r} is not registered for {using!r}")
        if version != Version.LATEST and version != schema.version:
            raise SchemaError(f"Table {name!r} is registered at version {schema.version!r}, not {version!r}")
        return schema

    @classmethod
    def clear(cls) -> None:
        cls._tables.clear()
