from __future__ import annotations

import json
from abc import ABC, abstractmethod
from typing import Any, ClassVar

import vaskor_glue as glue
from vaskor_data.aliases.using import LAKEHOUSE_DB_ALIAS
from vaskor_data.application import DataApplication
from vaskor_data.connections.constants import METADATA_KEY, PRIMARY_PARTITION_KEY, SECONDARY_PARTITION_KEY
from vaskor_data.connections.historical.data_query_transform import METADATA_TABLE_ALIAS, NEXT_VERSION_FIELD
from vaskor_data.connections.historical.schema_version_manager import HistoricalSchemaVersionManager
from vaskor_data.errors import CommandError, QueryError
from vaskor_data.services.table_schema_manager import TableSchemasManager
from vaskor_data.transactions.manager import VaskorTransactionManager
from vaskor_utils.models.data_models.address import Address
from vaskor_utils.models.data_models.metadata import Metadata
from vaskor_utils.models.data_models.reference import Reference, ReferenceData
from vaskor_utils.models.enums import Versions
from vaskor_utils.utils.identifier import get_identifier

from vaskor.configs.main import settings
from vaskor.migration.utils import contrib_to_module_root_path, map_module_type_to_schema_type

from .bemrith import MigrationFile, ModuleTypes


class BaseMigrationStore(ABC):
    @abstractmethod
    def fetch_migrations(self) -> list[MigrationFile]:
        pass

    @abstractmethod
    def save_migration(self, migration: MigrationFile) -> None:
        pass

    @abstractmethod
    def delete_migration(self, migration: MigrationFile) -> None:
        pass


class FileMigrationStore(BaseMigrationStore):
    """Manages the storage and retrieval of migration files.

    Attributes:
        migration_address (Address): The address associated with the migration.
    """

    MIGRATION_TABLE: ClassVar[str] = "Migration"
    migration_address: Address = Address.from_string("resource#Migration")

    def __init__(self) -> None:
        self._operation_manager = DataApplication().operation_manager
        self._init_migration_table()

    def fetch_migrations(self) -> list[MigrationFile]:
        """Fetches the list of applied migrations.

        Returns:
            list[MigrationFile]: The list of applied migration files.
        """
        is_deleted = glue.Field(name="_metadata", child=glue.Field(name="is_deleted"))
        if is_deleted.child:
            is_deleted.child.parent = is_deleted
        result = self._operation_manager.query_lakehouse(
            statement=glue.QueryStatement(
                table=glue.SchemaReference(name=self.MIGRATION_TABLE, version=glue.Version.LATEST),
                where=glue.Conditions(
                    glue.Condition(
                        field=glue.FieldReference(field=is_deleted, table_name=self.MIGRATION_TABLE),
                        lookup=glue.FieldLookup.EQ,
                        value=glue.Value(False),
                    ),
                    glue.Conditions(
                        glue.Condition(
                            field=glue.FieldReference(
                                field=glue.Field(name=NEXT_VERSION_FIELD), table_name=METADATA_TABLE_ALIAS
                            ),
                            lookup=glue.FieldLookup.ISNULL,
                            value=glue.Value(value=True),
                        ),
                        glue.Condition(
                            field=glue.FieldReference(
                                field=glue.Field(name=NEXT_VERSION_FIELD), table_name=METADATA_TABLE_ALIAS
                            ),
                            lookup=glue.FieldLookup.EQ,
                            value=glue.Value(value=""),
                        ),
                        connector=glue.FilterConnector.OR,
                    ),
                ),
            )
        )
        if not result.success:
            raise QueryError(f"Failed to fetch migrations: {result.message}") from result.exception
        migrations = []
        for row in result.data or []:
            data = row.data
            if data["module_name"]:
                base_path = contrib_to_module_root_path(data["module_name"])
            else:
                base_path = settings.APP_PATH / settings.MIGRATIONS_DIRECTORY_NAME
            migrations.append(
                MigrationFile(
                    number=data["number"],
                    path=base_path / data["migration_name"],
                    type=ModuleTypes(data["module_type"]),
                    module=data["module_name"],
                    applied_at=data["applied_at"],
                    stored_address=Address(**data["_metadata"]["address"]),
                )
            )
        return migrations

    def save_migration(self, migration: MigrationFile) -> None:
        """Saves a migration file."""
        data = self._build_migration_data(migration)
        address, metadata = self._build_migration_metadata(migration)
        self._save_historical_data(address=address, data=data, metadata=metadata)

    def delete_migration(self, migration: MigrationFile) -> None:
        """Deletes a migration file."""
        if not migration.stored_address:
            return
        data = self._build_migration_data(migration)
        address = migration.stored_address.model_copy(update={"object_version": get_identifier()})
        _, metadata = self._build_migration_metadata(migration, object_id=migration.stored_address.object_id)
        metadata["prior_version"] = migration.stored_address.object_version
        metadata["is_deleted"] = True
        self._save_historical_data(address=address, data=data, metadata=metadata)

    def _save_historical_data(self, address: Address, data: dict[str, Any], metadata: dict[str, Any]) -> None:
        if type(data) is not dict:
            raise TypeError(f"Argument 'data' has incorrect type (expected dict, got {type(data).__name__})")
        if type(metadata) is not dict:
            raise TypeError(f"Argument 'metadata' has incorrect type (expected dict, got {type(metadata).__name__})")
        data[METADATA_KEY] = metadata
        data[PRIMARY_PARTITION_KEY] = address.object_id
        result = self._operation_manager.perform_data_command_lakehouse(
            command=glue.DataCommand(
                root_transaction_id=VaskorTransactionManager().get_root_transaction_id(),
                transaction_id=VaskorTransactionManager().transaction_id,
                mutations=[
                    glue.InsertData(
                        schema=glue.SchemaReference(name=address.class_name, version=glue.Version.LATEST),
                        data=[glue.Data(data=data)],
                    )
                ],
            )
        )
        if not result.success:
            raise CommandError(f"Failed to save historical data: {result.message}") from result.exception

    @staticmethod
    def _build_migration_data(migration: MigrationFile) -> dict[str, Any]:
        return {
            "number": migration.number,
            "migration_name": migration.path.name,
            "module_type": migration.type.value,
            "module_name": migration.module,
            "applied_at": migration.applied_at,
        }

    @classmethod
    def _build_migration_metadata(
        cls, migration: MigrationFile, object_id: str | None = None
    ) -> tuple[Address, dict[str, Any]]:
        address = cls.migration_address.model_copy(update={"object_id": object_id or get_identifier()})
        transaction_manager = VaskorTransactionManager()
        metadata = Metadata(
            address=address,
            class_schema_reference=Reference(
                ref=ReferenceData(
                    **cls.migration_address.model_copy(update={"class_version": Versions.LATEST}).model_dump()
                )
            ),
            class_schema_type=map_module_type_to_schema_type(migration.type),
            transaction=transaction_manager.transaction_object.address,
        ).model_dump_json()
        return address, json.loads(metadata)

    def _init_migration_table(self) -> None:
        schema = glue.Schema(
            name=self.MIGRATION_TABLE,
            version="",
            properties=[
                glue.PropertySchema(name=PRIMARY_PARTITION_KEY, type=str, required=True),
                glue.PropertySchema(name=SECONDARY_PARTITION_KEY, type=str, required=True),
                glue.PropertySchema(name="number", type=int, required=True),
                glue.PropertySchema(name="migration_name", type=str, required=True),
                glue.PropertySchema(name="module_type", type=str, required=True),
                glue.PropertySchema(name="module_name", type=str, required=False, default=None),
                glue.PropertySchema(name="applied_at", type=float, required=False, default=None),
            ],
            constraints=[
                glue.PrimaryKeyConstraint(
                    name=f"pk_{self.MIGRATION_TABLE.lower()}",
                    fields=[PRIMARY_PARTITION_KEY, SECONDARY_PARTITION_KEY],
                )
            ],
        )
        TableSchemasManager().register_table(schema, using=LAKEHOUSE_DB_ALIAS)
        HistoricalSchemaVersionManager().register_last_version(self.MIGRATION_TABLE, "")
