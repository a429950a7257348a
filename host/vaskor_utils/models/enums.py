"""Enumerations shared by the framework and its libraries."""

from enum import Enum


class SchemaTypes(str, Enum):
    """Kinds of schema source.

    Each value is the name of the directory that holds the schemas (and the
    generated models) of that kind.
    """

    TYPE = "types"
    CORE = "core"
    USER = "user"
    CONTRIB = "contrib"


class Versions(str, Enum):
    """Special version markers.

    ``ALL`` is a lookup value that matches every version; ``LATEST`` names the
    latest version of a class or an object.
    """

    ALL = "*"
    LATEST = "latest"
