"""Metadata kept with every stored object."""

from typing import Any

from pydantic import BaseModel, field_serializer

from vaskor_utils.models.data_models.address import Address
from vaskor_utils.models.data_models.reference import Reference
from vaskor_utils.models.enums import SchemaTypes


class Metadata(BaseModel):
    """Address of the object, reference to its class schema and the transaction that wrote it."""

    address: Address
    class_schema_reference: Reference | None = None
    class_schema_type: SchemaTypes | str | None = None
    transaction: Any = None

    @field_serializer("transaction", when_used="json")
    def _serialize_transaction(self, value: Any) -> Any:
        # A transaction may be any object of the caller; JSON gets its dump
        # when it has one, plain JSON values as they are, and text otherwise.
        if value is None or isinstance(value, (str, int, float, bool, list, dict)):
            return value
        if isinstance(value, BaseModel):
            return value.model_dump(mode="json")
        return str(value)
