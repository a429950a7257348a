"""A directory of class schemas together with the kind of its schemas."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Any


@dataclass(frozen=True, kw_only=True)
class SchemasDirectory:
    """``path`` holds ``*.json`` class schemas of the kind ``schema_type`` (a ``SchemaTypes`` member)."""

    path: Path
    schema_type: Any
