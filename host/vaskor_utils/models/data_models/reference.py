"""References from one stored object to another."""

from pydantic import BaseModel

from vaskor_utils.models.data_models.address import Address
from vaskor_utils.models.enums import Versions


class ReferenceData(BaseModel):
    """The address fields of the referenced object (the entries of ``Address.model_dump()``)."""

    class_name: str = ""
    class_version: str = Versions.LATEST.value
    object_id: str = ""
    object_version: str = ""

    def to_address(self) -> Address:
        return Address(**self.model_dump())


class Reference(BaseModel):
    """A reference, as stored in metadata and properties."""

    ref: ReferenceData
