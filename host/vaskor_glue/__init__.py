"""Value types of the data layer's table schemas, queries and commands.

These objects only describe: a table (``Schema``), a query
(``QueryStatement`` with a tree of ``Conditions``) or a write
(``DataCommand`` holding ``InsertData`` mutations). A data layer such as
``vaskor_data`` translates them for its database.

A field inside a JSON column is named by a chain of ``Field`` objects::

    Field(name="_metadata", child=Field(name="is_deleted"))

Conditions combine their members with ``connector``, ``AND`` unless told
otherwise.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from enum import Enum
from typing import Any


class Version(str, Enum):
    """Version markers of a schema reference."""

    LATEST = "latest"


class FieldLookup(str, Enum):
    """Comparisons of a condition.

    ``ISNULL`` takes a boolean value: true matches null, false matches not null.
    """

    EQ = "eq"
    NE = "ne"
    ISNULL = "isnull"


class FilterConnector(str, Enum):
    """How the members of a condition group are joined."""

    AND = "AND"
    OR = "OR"


@dataclass
class PropertySchema:
    """One column: its name, Python type (``str``, ``int``, ``float`` or ``bool``), whether required, default."""

    name: str
    type: type
    required: bool = False
    default: Any = None


@dataclass
class PrimaryKeyConstraint:
    name: str
    fields: list[str]


@dataclass
class Schema:
    """A table: name, version text, columns in order and constraints."""

    name: str
    version: str = ""
    properties: list[PropertySchema] = field(default_factory=list)
    constraints: list[PrimaryKeyConstraint] = field(default_factory=list)


@dataclass
class SchemaReference:
    """A registered table, by name and version (``Version.LATEST`` for the last one registered)."""

    name: str
    version: str | Version = Version.LATEST


@dataclass
class Field:
    """A column, or with ``child`` a path into a JSON column. ``parent`` points back up the chain."""

    name: str
    child: Field | None = None
    parent: Field | None = field(default=None, repr=False, compare=False)


@dataclass
class FieldReference:
    """A field of the queried table or of a table alias that the data layer joins in."""

    field: Field
    table_name: str | None = None


@dataclass
class Value:
    """A literal compared with a field; ``Value(x)`` and ``Value(value=x)`` are the same."""

    value: Any = None


@dataclass
class Condition:
    field: FieldReference
    lookup: FieldLookup
    value: Value


class Conditions:
    """A group of conditions or groups, joined by ``connector``."""

    __slots__ = ("members", "connector")

    def __init__(self, *members: Condition | Conditions, connector: FilterConnector = FilterConnector.AND):
        self.members = list(members)
        self.connector = connector

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Conditions):
            return NotImplemented
        return self.members == other.members and self.connector == other.connector

    def __repr__(self) -> str:
        return f"Conditions({', '.join(map(repr, self.members))}, connector={self.connector!r})"


@dataclass
class QueryStatement:
    """Select the rows of ``table`` that satisfy ``where`` (all rows when it is ``None``)."""

    table: SchemaReference
    where: Conditions | None = None


@dataclass
class Data:
    """One record to write: column values plus the data layer's metadata entry."""

    data: dict[str, Any]


@dataclass
class InsertData:
    """Insert every item of ``data`` into the table named by ``schema``."""

    schema: SchemaReference
    data: list[Data]


@dataclass
class DataCommand:
    """Mutations applied together (all or none), within the named transaction."""

    root_transaction_id: str | None
    transaction_id: str | None
    mutations: list[InsertData]
