"""Class schema types.

A class schema is a JSON document such as::

    {
        "name": "Book",
        "meta_class": "Object",
        "description": "A book in the catalogue.",
        "properties": {
            "title": {"type": "string", "required": true},
            "pages": {"type": "integer", "default": 0}
        }
    }

Unknown keys are refused, so a misspelt key fails validation instead of being
dropped silently.
"""

from typing import Any

from pydantic import BaseModel, ConfigDict, Field


class PropertyData(BaseModel):
    """Schema of one property of a class.

    ``type`` is a primitive type name ("string", "integer", "number",
    "boolean", "object", "array") or the name of another class.
    """

    model_config = ConfigDict(extra="forbid")

    type: str
    description: str | None = None
    required: bool = False
    default: Any = None
    items: "PropertyData | None" = None


class ObjectSchema(BaseModel):
    """Schema of one class.

    ``meta_class`` names the class that this class is stored as (its base);
    ``None`` means it has not been resolved yet.
    """

    model_config = ConfigDict(extra="forbid")

    name: str = Field(min_length=1)
    meta_class: str | None = None
    description: str | None = None
    version: str | None = None
    properties: dict[str, PropertyData] = {}
