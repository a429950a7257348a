"""Paths of the framework's own class schemas, shipped with this package."""

from pathlib import Path

from vaskor_utils.models.enums import SchemaTypes

SCHEMAS_PATH = Path(__file__).resolve().parent / "schemas"
TYPE_SCHEMAS_PATH = SCHEMAS_PATH / SchemaTypes.TYPE.value
CORE_SCHEMAS_PATH = SCHEMAS_PATH / SchemaTypes.CORE.value
