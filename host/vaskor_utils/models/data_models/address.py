"""Address of a stored object.

The text form of an address is::

    <resource>#<class_name>[@<class_version>][/<object_id>[@<object_version>]]

for example ``resource#Book``, ``resource#Book@3`` or
``resource#Book@latest/4f2c...@2``. The resource part before "#" only says
what kind of thing is addressed; it is not kept in the address.
"""

from pydantic import BaseModel

from vaskor_utils.models.enums import Versions


class Address(BaseModel):
    """Class name, class version, object id and object version of a stored object."""

    class_name: str = ""
    class_version: str = Versions.LATEST.value
    object_id: str = ""
    object_version: str = ""

    @classmethod
    def from_string(cls, text: str) -> "Address":
        """Parse the text form shown in the module documentation.

        Raises ``ValueError`` when the text has no "#" or no class name.
        """
        resource, sep, rest = text.partition("#")
        if not sep:
            raise ValueError(f"Address {text!r} has no '#' after its resource")
        class_part, _, object_part = rest.partition("/")
        class_name, has_class_version, class_version = class_part.partition("@")
        if not class_name:
            raise ValueError(f"Address {text!r} has no class name")
        object_id, _, object_version = object_part.partition("@")
        values = {"class_name": class_name, "object_id": object_id, "object_version": object_version}
        if has_class_version:
            values["class_version"] = class_version
        return cls(**values)

    def to_string(self, resource: str = "resource") -> str:
        """Inverse of ``from_string``."""
        text = f"{resource}#{self.class_name}@{self.class_version}"
        if self.object_id or self.object_version:
            text += f"/{self.object_id}"
            if self.object_version:
                text += f"@{self.object_version}"
        return text

    def __str__(self) -> str:
        return self.to_string()
