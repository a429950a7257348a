from __future__ import annotations

from dataclasses import dataclass
from enum import Enum
from pathlib import Path

from vaskor_models.classes.model import Model
from vaskor_utils.models.data_models.address import Address
from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
from vaskor_utils.models.enums import SchemaTypes


class Action(str, Enum):
    """Enumeration for different types of actions.

    Attributes:
        CREATE: Represents a create action.
        UPDATE: Represents an update action.
        NO_ACTION: Represents no action.
    """

    CREATE = "CREATE"
    UPDATE = "UPDATE"
    NO_ACTION = "NO_ACTION"


@dataclass
class ClassSaveResult:
    """Data class representing the result of a class save operation.

    Attributes:
        action (Action): The action performed during the save operation.
        instance (Model): The model instance that was saved.
    """

    action: Action
    instance: Model


@dataclass
class CheckClassResult:
    action: Action
    instance: Model | None = None


@dataclass
class ClassUpdateResult:
    """Data class representing the result of a class update operation.

    Attributes:
        is_updated (bool): Indicates whether the class was updated.
        class_instance (Model): The model instance that was updated.
    """

    is_updated: bool
    class_instance: Model


@dataclass
class MigrateResult:
    """Data class representing the result of a migration operation.

    Attributes:
        class_instance (Model): The model instance that was migrated.
        is_table_created (bool): Indicates whether the table was created during the migration.
        is_data_migrated (bool): Indicates whether the data was migrated.
    """

    class_instance: Model
    is_table_created: bool
    is_data_migrated: bool


class ModuleTypes(str, Enum):
    """Enumeration for different types of modules.

    Attributes:
        APP: Represents the application module.
        CORE: Represents a core module.
        CONTRIB: Represents a contributed module.
    """

    APP = "APP"
    CORE = "CORE"
    CONTRIB = "CONTRIB"


@dataclass
class MigrationFile:
    """Data class representing a migration file.

    Attributes:
        path (Path): The file path of the migration.
        type (ModuleTypes): The type of module the migration belongs to.
        number (int): The migration number.
        module (str | None): The name of the module the migration belongs to, if any.
        applied_at (float | None): The timestamp when the migration was applied, if any.
        stored_address (Address | None): The address of the stored record of the applied migration, if any.
    """

    path: Path
    type: ModuleTypes
    number: int
    module: str | None = None
    applied_at: float | None = None
    stored_address: Address | None = None

    @property
    def is_initial(self) -> bool:
        """Indicates whether this migration is the initial migration.

        Returns:
            bool: True if this is the initial migration, False otherwise.
        """
        return self.number == 0


@dataclass
class ClassSchema:
    """Data class representing a class schema.

    Attributes:
        object_schema (ObjectSchema): The object schema of the class.
        type (ModuleTypes): The type of module the class belongs to.
    """

    object_schema: ObjectSchema
    type: ModuleTypes


class OperationTypes(str, Enum):
    """Enumeration for different types of operations.

    Attributes:
        CREATE_CLASS: Represents the creation of a class.
        UPDATE_CLASS: Represents the update of a class.
        DELETE_CLASS: Represents the deletion of a class.
    """

    CREATE_CLASS = "CREATE_CLASS"
    UPDATE_CLASS = "UPDATE_CLASS"
    DELETE_CLASS = "DELETE_CLASS"


@dataclass
class MigrateOperation:
    """Data class representing a migration operation.

    Attributes:
        type (OperationTypes): The type of operation.
        class_name (str): The name of the class concerned.
        schema_type (SchemaTypes): The schema type of the class.
        old_schema (ObjectSchema | PropertyData | None): The schema before the change, if any.
        new_schema (ObjectSchema | PropertyData | None): The schema after the change, if any.
    """

    type: OperationTypes
    class_name: str
    schema_type: SchemaTypes
    old_schema: ObjectSchema | PropertyData | None = None
    new_schema: ObjectSchema | PropertyData | None = None


class MigrationDirection(str, Enum):
    """Enumeration for the direction of a migration.

    Attributes:
        FORWARD: Represents a forward migration.
        BACKWARD: Represents a backward migration.
    """

    FORWARD = "forward"
    BACKWARD = "backward"


@dataclass
class MigrationResult:
    """Data class representing the result of a migration.

    Attributes:
        direction (MigrationDirection): The direction of the migration.
        migration (MigrationFile): The migration file that was run.
    """

    direction: MigrationDirection
    migration: MigrationFile
