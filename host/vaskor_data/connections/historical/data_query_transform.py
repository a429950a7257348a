"""Translation of query conditions into SQL for the historical lakehouse.

A query on a table ``T`` joins, under the alias ``METADATA_TABLE_ALIAS``, the
version bookkeeping of each row; its field ``NEXT_VERSION_FIELD`` is null for
the latest version of an object. Fields are referenced by the table's own name
or by that alias. A field with a child chain reads a path inside a JSON column
(only ``METADATA_KEY``).

Only names of the registered schema and of the bookkeeping table become SQL
identifiers; every value and JSON path is a bound parameter.
"""

from __future__ import annotations

from typing import Any, Callable

from vaskor_glue import Condition, Conditions, FieldLookup, FieldReference, FilterConnector, Value

from vaskor_data.errors import QueryError
from vaskor_data.services.table_schema_manager import check_identifier

METADATA_TABLE_ALIAS = "_meta"
NEXT_VERSION_FIELD = "next_version"

# Columns of the bookkeeping table that a query may name through the alias.
VERSION_FIELDS = ("object_id", "version", NEXT_VERSION_FIELD, "transaction_id", "root_transaction_id")

Resolver = Callable[[FieldReference, list], str]


def quote(name: str) -> str:
    """An identifier already checked by ``check_identifier``, quoted for SQL."""
    return f'"{name}"'


def json_path(field) -> str:
    parts = []
    node = field.child
    while node is not None:
        parts.append(check_identifier(node.name, "JSON field"))
        node = node.child
    return "$." + ".".join(parts)


def sql_value(value: Any) -> Any:
    if value is None or type(value) in (str, int, float):
        return value
    if type(value) is bool:
        return int(value)
    if isinstance(value, str):
        return str.__str__(value)
    raise QueryError(f"Unsupported value {value!r} in a condition")


def transform_conditions(node: Conditions | Condition, resolve: Resolver, params: list) -> str:
    """SQL text of a condition tree; its parameters are appended to ``params`` in text order."""
    if isinstance(node, Conditions):
        if not node.members:
            return "1"
        connector = FilterConnector(node.connector)
        joiner = " AND " if connector is FilterConnector.AND else " OR "
        return "(" + joiner.join(transform_conditions(m, resolve, params) for m in node.members) + ")"
    if not isinstance(node, Condition) or not isinstance(node.value, Value):
        raise QueryError(f"Unsupported condition {node!r}")
    expr = resolve(node.field, params)
    lookup = FieldLookup(node.lookup)
    value = node.value.value
    if lookup is FieldLookup.ISNULL:
        return f"{expr} IS NULL" if value else f"{expr} IS NOT NULL"
    params.append(sql_value(value))
    if lookup is FieldLookup.EQ:
        return f"{expr} IS ?"
    return f"{expr} IS NOT ?"
