from __future__ import annotations

from abc import ABC, abstractmethod
from collections.abc import Callable
from typing import Any

from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes

from vaskor.migration.base_migration_schemas import BaseMigrationSchemas, DefaultMigrationSchemas
from vaskor.migration.executors.base import BaseMigrationExecutor


class Operation(ABC):
    @abstractmethod
    def forward(self, executor: BaseMigrationExecutor) -> None:
        pass

    @abstractmethod
    def forward_schema(self, executor: BaseMigrationExecutor) -> None:
        pass

    @abstractmethod
    def backward(self, executor: BaseMigrationExecutor) -> None:
        pass


class SchemaOperation(Operation):
    """Base class for schema operations.

    Attributes:
        forward_args (list[Any]): Arguments for the forward method.
        backward_args (list[Any]): Arguments for the backward method.
        forward_method_name (str): Name of the executor method called by the forward operation.
        backward_method_name (str): Name of the executor method called by the backward operation.
    """

    forward_args: list[Any]
    backward_args: list[Any]
    forward_method_name: str
    backward_method_name: str

    def forward(self, executor: BaseMigrationExecutor) -> None:
        """Executes the forward operation."""
        getattr(executor, self.forward_method_name)(executor.schemas, *self.forward_args)

    def forward_schema(self, executor: BaseMigrationExecutor) -> None:
        """Executes the forward schema operation."""
        executor.forward_schema(executor.schemas, *self.forward_args)

    def backward(self, executor: BaseMigrationExecutor) -> None:
        """Executes the backward operation."""
        getattr(executor, self.backward_method_name)(executor.schemas, *self.backward_args)


class CreateClass(SchemaOperation):
    """Represents an operation to create a class schema.

    Attributes:
        forward_args (list[Any]): Arguments for the forward method.
        backward_args (list[Any]): Arguments for the backward method.
        forward_method_name (str): Name of the executor method called by the forward operation.
        backward_method_name (str): Name of the executor method called by the backward operation.
    """

    forward_method_name: str = "create_class"
    backward_method_name: str = "delete_class"

    def __init__(self, class_name: str, new_schema: dict[str, Any], schema_type: SchemaTypes) -> None:
        if type(class_name) is not str:
            raise TypeError(f"Argument 'class_name' has incorrect type (expected str, got {type(class_name).__name__})")
        if type(new_schema) is not dict:
            raise TypeError(f"Argument 'new_schema' has incorrect type (expected dict, got {type(new_schema).__name__})")
        self.forward_args = [class_name, ObjectSchema(**new_schema), schema_type]
        self.backward_args = [class_name, schema_type]


class UpdateClass(SchemaOperation):
    """Represents an operation to update a class schema.

    Attributes:
        forward_args (list[Any]): Arguments for the forward method.
        backward_args (list[Any]): Arguments for the backward method.
        forward_method_name (str): Name of the executor method called by the forward operation.
        backward_method_name (str): Name of the executor method called by the backward operation.
    """

    forward_method_name: str = "update_class"
    backward_method_name: str = "update_class"

    def __init__(
        self, class_name: str, old_schema: dict[str, Any], new_schema: dict[str, Any], schema_type: SchemaTypes
    ) -> None:
        if type(class_name) is not str:
            raise TypeError(f"Argument 'class_name' has incorrect type (expected str, got {type(class_name).__name__})")
        if type(old_schema) is not dict:
            raise TypeError(f"Argument 'old_schema' has incorrect type (expected dict, got {type(old_schema).__name__})")
        if type(new_schema) is not dict:
            raise TypeError(f"Argument 'new_schema' has incorrect type (expected dict, got {type(new_schema).__name__})")
        self.forward_args = [class_name, ObjectSchema(**new_schema), schema_type]
        self.backward_args = [class_name, ObjectSchema(**old_schema), schema_type]


class DeleteClass(SchemaOperation):
    """Represents an operation to delete a class schema.

    Attributes:
        forward_args (list[Any]): Arguments for the forward method.
        backward_args (list[Any]): Arguments for the backward method.
        forward_method_name (str): Name of the executor method called by the forward operation.
        backward_method_name (str): Name of the executor method called by the backward operation.
    """

    forward_method_name: str = "delete_class"
    backward_method_name: str = "create_class"

    def __init__(self, class_name: str, old_schema: dict[str, Any], schema_type: SchemaTypes) -> None:
        if type(class_name) is not str:
            raise TypeError(f"Argument 'class_name' has incorrect type (expected str, got {type(class_name).__name__})")
        if type(old_schema) is not dict:
            raise TypeError(f"Argument 'old_schema' has incorrect type (expected dict, got {type(old_schema).__name__})")
        self.forward_args = [class_name, schema_type]
        self.backward_args = [class_name, ObjectSchema(**old_schema), schema_type]


class MigrationSchemas(DefaultMigrationSchemas):
    pass


class MigrateData(Operation):
    """Represents a data migration operation.

    Attributes:
        forward_migration (Callable[[MigrationSchemas | BaseMigrationSchemas], None]): The forward data migration callable.
        backward_migration (Callable[[MigrationSchemas | BaseMigrationSchemas], None]): The backward data migration callable.
    """

    @staticmethod
    def noop(schemas: MigrationSchemas) -> None:
        pass

    def __init__(
        self,
        forward_migration: Callable[[MigrationSchemas | BaseMigrationSchemas], None],
        backward_migration: Callable[[MigrationSchemas | BaseMigrationSchemas], None],
    ) -> None:
        self.forward_migration = forward_migration
        self.backward_migration = backward_migration

    def forward(self, executor: BaseMigrationExecutor) -> None:
        """Executes the forward data migration."""
        self.forward_migration(executor.schemas)

    def backward(self, executor: BaseMigrationExecutor) -> None:
        """Executes the backward data migration."""
        self.backward_migration(executor.schemas)

    def forward_schema(self, executor: BaseMigrationExecutor) -> None:
        """No-op for forward schema in data migration."""


class Migration:
    """Represents a collection of migration operations.

    Attributes:
        operations (list[Operation]): The list of migration operations.
    """

    operations: list[Operation]
