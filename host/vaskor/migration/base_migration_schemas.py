"""The in-memory class registry that migrations are applied to.

Registering a class only buffers its schema; ``compile_buffered_classes``
turns the buffered schemas into model classes. A compiled class is a subclass
of the model of its ``meta_class`` when that model is registered (and is not
the class itself), otherwise of ``Model``; it is named after the class and
carries ``schema`` and ``schema_type``.
"""

from __future__ import annotations

from typing import Any

from vaskor_models.classes.model import Model
from vaskor_utils.models.data_models.enums import BaseClasses
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes


class ModelNotFoundError(KeyError):
    """No model class is registered under the given name."""


class BaseMigrationSchemas:
    """Registry of class schemas, model classes and class versions."""

    def __init__(self) -> None:
        # class name -> (schema, schema type), in registering order
        self._buffered: dict[str, tuple[ObjectSchema, Any]] = {}
        self._models: dict[str, type[Model]] = {}
        # class name -> known class versions, first seen first, no repeats
        self._versions: dict[str, list[str]] = {}

    def register_model(self, *, class_name: str, object_schema: ObjectSchema, schema_type: SchemaTypes) -> None:
        """Buffer a class schema; a later registration of the same name replaces it."""
        self._buffered[class_name] = (object_schema, schema_type)

    def compile_buffered_classes(self) -> list[type[Model]]:
        """Create and register a model class for every buffered schema; empty the buffer.

        Returns the new classes in registering order.
        """
        compiled = []
        buffered, self._buffered = self._buffered, {}
        for class_name, (object_schema, schema_type) in buffered.items():
            model = self._build_model(class_name, object_schema, schema_type)
            self._models[class_name] = model
            compiled.append(model)
        return compiled

    def _build_model(self, class_name: str, object_schema: ObjectSchema, schema_type: Any) -> type[Model]:
        meta_class = getattr(object_schema, "meta_class", None)
        base = self._models.get(meta_class, Model) if meta_class and meta_class != class_name else Model
        namespace = {
            "__module__": __name__,
            "__qualname__": class_name,
            "__doc__": getattr(object_schema, "description", None),
            "schema": object_schema,
            "schema_type": schema_type,
        }
        return type(class_name, (base,), namespace)

    def register_model_version(self, *, class_name: str, class_version: str) -> None:
        """Record a version of a class; a repeated version is recorded once."""
        versions = self._versions.setdefault(class_name, [])
        if class_version not in versions:
            versions.append(class_version)

    def get_model(self, name: str) -> type[Model]:
        """The compiled model class of that name; ``ModelNotFoundError`` (a ``KeyError``) otherwise."""
        try:
            return self._models[name]
        except KeyError:
            raise ModelNotFoundError(name) from None

    def unregister_model(self, class_name: str) -> bool:
        """Forget a class: its model, its buffered schema and its versions.

        Returns whether anything was known of it; an unknown name is not an error.
        """
        found = class_name in self._models or class_name in self._buffered or class_name in self._versions
        self._models.pop(class_name, None)
        self._buffered.pop(class_name, None)
        self._versions.pop(class_name, None)
        return found

    # Inspection helpers

    def has_model(self, name: str) -> bool:
        return name in self._models

    def get_schema(self, name: str) -> ObjectSchema | None:
        model = self._models.get(name)
        return model.schema if model is not None else None

    def get_model_versions(self, class_name: str) -> list[str]:
        return list(self._versions.get(class_name, []))

    @property
    def model_names(self) -> list[str]:
        return list(self._models)

    @property
    def buffered_class_names(self) -> list[str]:
        return list(self._buffered)

    @property
    def versions(self) -> dict[str, list[str]]:
        return {name: list(values) for name, values in self._versions.items()}


class DefaultMigrationSchemas(BaseMigrationSchemas):
    """The registry a migration run starts from: the root class ``Object`` is already compiled."""

    def __init__(self) -> None:
        super().__init__()
        root = ObjectSchema(name=BaseClasses.OBJECT.value, description="Root class of every class.")
        self.register_model(class_name=root.name, object_schema=root, schema_type=SchemaTypes.TYPE)
        self.compile_buffered_classes()
