from __future__ import annotations

import importlib
from abc import ABC, abstractmethod
from collections.abc import Iterator
from pathlib import Path

from vaskor_models.schemas.manager import BuildSchemasManager
from vaskor_models.schemas.mixins.enrich_schemas_mixin import EnrichSchemasMixin
from vaskor_utils.models.data_models.schema import ObjectSchema

from vaskor.configs.constants import CORE_SCHEMAS_PATH, TYPE_SCHEMAS_PATH
from vaskor.configs.main import settings

from .bemrith import ClassSchema, ModuleTypes


class BaseClassSchemaLoader(ABC):
    @abstractmethod
    def iter_app_schemas(self) -> Iterator[ClassSchema]:
        pass


class JsonClassSchemaLoader(EnrichSchemasMixin, BaseClassSchemaLoader):
    """Loads and enriches JSON class schemas from a specified root path.

    Attributes:
        schemas_root_path (Path): The root path of the JSON schema files.
        module_type (ModuleTypes): The type of module the schemas belong to.
    """

    def __init__(self, schemas_root_path: Path, module_type: ModuleTypes = ModuleTypes.APP) -> None:
        self.schemas_root_path = schemas_root_path
        self.module_type = module_type

    def iter_app_schemas(self) -> Iterator[ClassSchema]:
        """Iterates over the application schemas.

        Yields:
            ClassSchema: The next class schema in the iteration.
        """
        for object_schema in self._enriched_user_schemas():
            yield ClassSchema(object_schema=object_schema, type=self.module_type)

    def _enriched_user_schemas(self) -> list[ObjectSchema]:
        _, _core, _contrib, _enriched_user_schemas = self.enrich_configs(
            type_schemas=self._load_schemas(TYPE_SCHEMAS_PATH),
            core_schemas=self._load_schemas(CORE_SCHEMAS_PATH),
            contrib_schemas=self._load_contrib_schemas(),
            user_schemas=self._load_schemas(self.schemas_root_path),
        )
        if _enriched_user_schemas is not None and type(_enriched_user_schemas) is not list:
            raise TypeError(f"Expected list, got {type(_enriched_user_schemas).__name__}")
        return _enriched_user_schemas

    @staticmethod
    def _load_schemas(schemas_path: Path) -> list[ObjectSchema]:
        return list(BuildSchemasManager.load_schemas_from_path(schemas_path))

    def _load_contrib_schemas(self) -> list[ObjectSchema]:
        result = []
        for contrib_path in settings.CONTRIBS:
            module_path, _ = contrib_path.rsplit(".", 1)
            models_path = Path(importlib.import_module(module_path).__file__).parent / "models"
            result.extend(self._load_schemas(models_path))
        return result
