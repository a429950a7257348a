"""Errors of the data layer. Each takes one message argument."""


class DataError(Exception):
    """Base of the data layer's errors."""


class QueryError(DataError):
    """A query could not be answered."""


class CommandError(DataError):
    """A data command could not be applied."""


class SchemaError(DataError):
    """A table schema is invalid, unknown, or does not match the database."""


class RecordError(DataError):
    """A record was refused: invalid values, or a version conflict."""
