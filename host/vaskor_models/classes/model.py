"""Model classes and their in-memory object store.

Every model class has an ``objects`` manager::

    Book.objects.add(object_id="b1", object_version="1", title="Dune")
    Book.objects.using(LAKEHOUSE_DB_ALIAS).filter(_address__object_id="b1").execute()

Stored objects live in ``Model._store``, a class-level dictionary keyed by
connection alias and then by class *name*, so a class that is compiled again
under the same name (after a schema update) sees the objects stored before.
Nothing is persisted; ``Model.clear_store()`` empties everything.

Lookups: ``_address__<field>`` compares a field of the object's address
(``class_name``, ``class_version``, ``object_id``, ``object_version``); any
other name compares the object's attribute of that name. The value
``Versions.ALL`` matches anything. Only equality is supported.
"""

from __future__ import annotations

from typing import Any, ClassVar

from vaskor_models.querysets.executor import LAKEHOUSE_DB_ALIAS
from vaskor_utils.models.data_models.address import Address
from vaskor_utils.models.data_models.metadata import Metadata
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import Versions
from vaskor_utils.utils.identifier import get_identifier

ADDRESS_LOOKUP_PREFIX = "_address__"
ADDRESS_FIELDS = ("class_name", "class_version", "object_id", "object_version")


def _matches_all(value: Any) -> bool:
    return isinstance(value, str) and value == Versions.ALL.value


class Query:
    """An immutable query over the stored objects of one model class on one connection."""

    def __init__(self, model: type[Model], alias: str, lookups: tuple[tuple[str, Any], ...] = ()):
        self.model = model
        self.alias = alias
        self.lookups = lookups

    def filter(self, **lookups: Any) -> Query:
        """Return a query narrowed by the given equality lookups."""
        for key in lookups:
            if key.startswith(ADDRESS_LOOKUP_PREFIX) and key[len(ADDRESS_LOOKUP_PREFIX):] not in ADDRESS_FIELDS:
                raise ValueError(f"Unsupported address lookup {key!r}")
        return Query(self.model, self.alias, self.lookups + tuple(lookups.items()))

    def all(self) -> Query:
        return self

    def execute(self) -> list[Model]:
        """Run the query; the matching objects in the order they were stored."""
        return [obj for obj in self.model._stored_objects(self.alias) if self._match(obj)]

    def count(self) -> int:
        return len(self.execute())

    def _match(self, obj: Model) -> bool:
        for key, expected in self.lookups:
            if _matches_all(expected):
                continue
            if key.startswith(ADDRESS_LOOKUP_PREFIX):
                actual = getattr(obj.get_metadata().address, key[len(ADDRESS_LOOKUP_PREFIX):])
            else:
                actual = getattr(obj, key, None)
            if actual != expected:
                return False
        return True

    def __iter__(self):
        return iter(self.execute())

    def __repr__(self) -> str:
        return f"<Query {self.model.__name__} using={self.alias!r} lookups={dict(self.lookups)!r}>"


class ObjectManager:
    """Entry point of queries and of storing objects for one model class."""

    def __init__(self, model: type[Model]):
        self.model = model

    def using(self, alias: str) -> Query:
        return Query(self.model, alias)

    def filter(self, **lookups: Any) -> Query:
        return self.using(LAKEHOUSE_DB_ALIAS).filter(**lookups)

    def all(self) -> Query:
        return self.using(LAKEHOUSE_DB_ALIAS)

    def add(
        self,
        *,
        object_id: str | None = None,
        object_version: str = "1",
        class_version: str = Versions.LATEST.value,
        using: str = LAKEHOUSE_DB_ALIAS,
        **data: Any,
    ) -> Model:
        """Store a new object of this class and return it.

        ``object_id`` defaults to a new identifier; the remaining keywords
        become the object's attributes.
        """
        address = Address(
            class_name=self.model.__name__,
            class_version=class_version,
            object_id=object_id if object_id is not None else get_identifier(),
            object_version=object_version,
        )
        obj = self.model(metadata=Metadata(address=address, class_schema_type=self.model.schema_type), **data)
        self.model._stored_objects(using).append(obj)
        return obj

    def clear(self, using: str | None = None) -> None:
        """Forget the stored objects of this class (on one connection, or on all)."""
        aliases = [using] if using is not None else list(Model._store)
        for alias in aliases:
            Model._store.get(alias, {}).pop(self.model.__name__, None)


class _ManagerDescriptor:
    # Gives every model class, including classes created at run time, a
    # manager bound to that class.
    def __get__(self, instance: Any, owner: type[Model]) -> ObjectManager:
        if instance is not None:
            raise AttributeError("Manager is reachable through the model class only")
        return ObjectManager(owner)


class Model:
    """Base class of model instances.

    A compiled model class carries its class schema in ``schema`` and its
    schema type in ``schema_type``. An instance holds its data as attributes
    and its ``Metadata``.
    """

    schema: ClassVar[ObjectSchema | None] = None
    schema_type: ClassVar[Any] = None
    objects: ClassVar[ObjectManager] = _ManagerDescriptor()  # type: ignore[assignment]

    # alias -> class name -> stored objects, in storing order
    _store: ClassVar[dict[str, dict[str, list[Model]]]] = {}

    def __init__(self, *, metadata: Metadata | None = None, **data: Any):
        if metadata is None:
            metadata = Metadata(address=Address(class_name=type(self).__name__, object_id=get_identifier()))
        self._metadata = metadata
        self._data = dict(data)
        for key, value in data.items():
            setattr(self, key, value)

    def get_metadata(self) -> Metadata:
        return self._metadata

    def to_dict(self) -> dict[str, Any]:
        return dict(self._data)

    @classmethod
    def _stored_objects(cls, alias: str) -> list[Model]:
        return Model._store.setdefault(alias, {}).setdefault(cls.__name__, [])

    @staticmethod
    def clear_store() -> None:
        """Forget every stored object of every class."""
        Model._store.clear()

    def __repr__(self) -> str:
        address = self._metadata.address
        return f"<{type(self).__name__} {address.object_id}@{address.object_version} {self._data!r}>"
