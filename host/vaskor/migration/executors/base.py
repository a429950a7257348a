"""Base of migration executors."""

from __future__ import annotations

from typing import Any

from vaskor.migration.base_migration_schemas import BaseMigrationSchemas


class BaseMigrationExecutor:
    """Applies migration operations to a class registry.

    A subclass sets ``schemas`` (the registry) and implements
    ``create_class``, ``update_class``, ``delete_class`` and ``flush_buffer``.
    This base keeps the buffer of class migrations, a list of
    ``(class_name, object_schema, schema_type)`` tuples in buffering order,
    and applies operations on the schema state only (``forward_schema``).
    """

    schemas: BaseMigrationSchemas

    def __init__(self) -> None:
        self._buffer: list[tuple[str, Any, Any]] = []

    def buffer_class_migration(self, class_name: str, object_schema: Any, schema_type: Any) -> None:
        self._buffer.append((class_name, object_schema, schema_type))

    def clear_buffer(self) -> None:
        self._buffer.clear()

    def _resolve_base_class_name(self, class_name: str, meta_class: str | None = None) -> str:
        """Name of the model class whose stored objects hold the versions of ``class_name``.

        A class schema is stored as an object of its meta class, so that is
        the meta class when the schema names one; a class without a meta class
        keeps its versions among its own objects.
        """
        return meta_class or class_name

    def forward_schema(self, schemas: BaseMigrationSchemas, class_name: str, *rest: Any) -> None:
        """Apply one operation to the registry's schema state only, right away.

        Create and update pass ``(schemas, class_name, object_schema,
        schema_type)``: the schema is registered and compiled. Delete passes
        ``(schemas, class_name, schema_type)``: the class is unregistered.
        """
        if len(rest) == 2:
            object_schema, schema_type = rest
            schemas.register_model(class_name=class_name, object_schema=object_schema, schema_type=schema_type)
            schemas.compile_buffered_classes()
        elif len(rest) == 1:
            schemas.unregister_model(class_name)
        else:
            raise TypeError(
                "forward_schema() takes (schemas, class_name, object_schema, schema_type) "
                f"or (schemas, class_name, schema_type), got {2 + len(rest)} arguments"
            )

    def create_class(self, schemas: BaseMigrationSchemas, class_name: str, object_schema: Any, schema_type: Any) -> None:
        raise NotImplementedError

    def update_class(self, schemas: BaseMigrationSchemas, class_name: str, object_schema: Any, schema_type: Any) -> None:
        raise NotImplementedError

    def delete_class(self, schemas: BaseMigrationSchemas, class_name: str, schema_type: Any) -> None:
        raise NotImplementedError

    def flush_buffer(self) -> None:
        raise NotImplementedError
