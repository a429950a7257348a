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
    """Directory holding the migration files of an importable module.

    The module is imported; its root is the package directory (for a plain
    module, the directory holding its file), and its migrations live in the
    subdirectory named by ``settings.MIGRATIONS_DIRECTORY_NAME`` there.
    """
    from vaskor.configs.main import settings

    module = importlib.import_module(module_name)
    package_path = getattr(module, "__path__", None)
    if package_path:
        root = Path(next(iter(package_path)))
    elif getattr(module, "__file__", None) is None:
        raise ValueError(f"Module {module_name!r} has no location on disk")
    else:
        root = Path(module.__file__).parent
    return root / settings.MIGRATIONS_DIRECTORY_NAME


def map_module_type_to_schema_type(module_type: str | Enum) -> SchemaTypes:
    """Schema type of a module type: APP -> USER, CORE -> CORE, CONTRIB -> CONTRIB.

    Takes a module-type member or its value text; anything else raises ``ValueError``.
    """
    value = module_type.value if isinstance(module_type, Enum) else module_type
    try:
        return _SCHEMA_TYPE_OF_MODULE_TYPE[value]
    except (KeyError, TypeError):
        raise ValueError(f"Unknown module type {module_type!r}") from None
