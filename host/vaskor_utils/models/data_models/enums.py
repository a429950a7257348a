"""Names of the framework's built-in classes."""

from enum import Enum


class BaseClasses(str, Enum):
    """Built-in classes; ``OBJECT`` is the root of every class hierarchy."""

    OBJECT = "Object"
    TRANSACTION = "Transaction"
    METADATA = "Metadata"
    REFERENCE = "Reference"
