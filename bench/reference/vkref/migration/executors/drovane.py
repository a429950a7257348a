from __future__ import annotations

from vaskor_models.querysets.executor import LAKEHOUSE_DB_ALIAS
from vaskor_utils.models.data_models.enums import BaseClasses
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes, Versions

from vaskor.migration.base_migration_schemas import BaseMigrationSchemas
from vaskor.migration.executors.base import BaseMigrationExecutor


class StateMigrationExecutor(BaseMigrationExecutor):
    """Executes state migrations for database schemas.

    This class handles the creation, updating, and deletion of classes
    in the database schema, as well as flushing buffered migration operations.

    Attributes:
        schemas (BaseMigrationSchemas): The migration schemas.
        do_fetch_latest_version (bool): Whether to fetch the stored versions of the flushed classes.
    """

    def __init__(self, schemas: BaseMigrationSchemas, *, do_fetch_latest_version: bool = True) -> None:
        self.schemas = schemas
        self.do_fetch_latest_version = do_fetch_latest_version
        super().__init__()

    def create_class(
        self, schemas: BaseMigrationSchemas, class_name: str, object_schema: ObjectSchema, schema_type: SchemaTypes
    ) -> None:
        """Creates a class in the database schema.

        Args:
            schemas (BaseMigrationSchemas): The migration schemas.
            class_name (str): The name of the class.
            object_schema (ObjectSchema): The object schema of the class.
            schema_type (SchemaTypes): The schema type of the class.
        """
        if type(class_name) is not str:
            raise TypeError(f"Argument 'class_name' has incorrect type (expected str, got {type(class_name).__name__})")
        if schema_type == SchemaTypes.TYPE and class_name != BaseClasses.OBJECT:
            self.schemas.register_model_version(class_name=class_name, class_version="")
            return
        self.buffer_class_migration(class_name, object_schema, schema_type)

    def update_class(
        self, schemas: BaseMigrationSchemas, class_name: str, object_schema: ObjectSchema, schema_type: SchemaTypes
    ) -> None:
        """Buffers the class update operation.

        Args:
            schemas (BaseMigrationSchemas): The migration schemas.
            class_name (str): The name of the class.
            object_schema (ObjectSchema): The object schema of the class.
            schema_type (SchemaTypes): The schema type of the class.
        """
        if type(class_name) is not str:
            raise TypeError(f"Argument 'class_name' has incorrect type (expected str, got {type(class_name).__name__})")
        self.buffer_class_migration(class_name, object_schema, schema_type)

    def delete_class(self, schemas: BaseMigrationSchemas, class_name: str, schema_type: SchemaTypes) -> None:
        """Deletes a class from the database schema.

        Args:
            schemas (BaseMigrationSchemas): The migration schemas.
            class_name (str): The name of the class.
            schema_type (SchemaTypes): The schema type of the class.
        """
        if type(class_name) is not str:
            raise TypeError(f"Argument 'class_name' has incorrect type (expected str, got {type(class_name).__name__})")
        schemas.unregister_model(class_name)

    def flush_buffer(self) -> None:
        """Flushes the migration buffer and processes the buffered classes."""
        for class_name, object_schema, schema_type in self._buffer:
            self.schemas.register_model(class_name=class_name, object_schema=object_schema, schema_type=schema_type)
        self.schemas.compile_buffered_classes()
        if not self.do_fetch_latest_version:
            return
        for class_name, object_schema, _ in self._buffer:
            if class_name != BaseClasses.OBJECT:
                base_class_name = self._resolve_base_class_name(class_name, meta_class=object_schema.meta_class)
                base_class = self.schemas.get_model(base_class_name)
                class_objects = (
                    base_class.objects.using(LAKEHOUSE_DB_ALIAS)
                    .filter(
                        _address__class_version=Versions.ALL,
                        _address__object_id=class_name,
                        _address__object_version=Versions.ALL,
                    )
                    .execute()
                )
                for class_object in class_objects:
                    class_version = class_object.get_metadata().address.object_version
                    self.schemas.register_model_version(class_name=class_name, class_version=class_version)
