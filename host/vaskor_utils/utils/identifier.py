"""Identifiers of stored objects."""

import uuid


def get_identifier() -> str:
    """Return a new unique identifier (32 lower-case hexadecimal characters)."""
    return uuid.uuid4().hex
