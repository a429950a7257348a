"""Helpers of the migration engine."""

from __future__ import annotations

import importlib
from enum import Enum
from pathlib import Path

from vaskor_utils.models.enums import SchemaTypes

_SCHEMA_TYPE_OF_MODULE_TYPE = {
    "APP": SchemaTypes.USER,
    "CORE": SchemaTypes.CORE,
    "CONTRIB": SchemaTypes.CONTRIB,
}


def contrib_to_module_root_path(module_name: str) -> Path:
    """Directory of an importable module, given its dotted path.

    The module is imported. For a package that is its package directory, for
    a plain module the directory holding its file.
    """
    module = importlib.import_module(module_name)
    package_path = getattr(module, "__path__", None)
    if package_path:
        return Path(next(iter(package_path)))
    if getattr(module, "__file__", None) is None:
        raise ValueError(f"Module {module_name!r} has no location on disk")
    return Path(module.__file__).parent


def map_module_type_to_schema_type(module_type: str | Enum) -> SchemaTypes:
    """Schema type of a module type: APP -> USER, CORE -> CORE, CONTRIB -> CONTRIB.

    Takes a module-type member or its value text; anything else raises ``ValueError``.
    """
    value = module_type.value if isinstance(module_type, Enum) else module_type
    try:
        return _SCHEMA_TYPE_OF_MODULE_TYPE[value]
    except (KeyError, TypeError):
        raise ValueError(f"Unknown module type {module_type!r}") from None
