"""Generating model modules from class schemas, and importing them.

``generate_models`` writes one Python module per class under
``models_dir/<schema type value>/<stem>.py``, where ``classify(stem)`` is the
class name; each kind's directory (and ``models_dir``) is a package with an
empty ``__init__.py``. A generated module defines the class as a subclass of
``Model`` carrying its ``schema`` (the schema as it was read) and its
``schema_type``. ``import_class`` imports such a module and records its class
in a registry shared by every manager, keyed by class name: importing a class
again (a later kind, a rebuilt module) replaces the record.
"""

from __future__ import annotations

import importlib.util
import shutil
import sys
from collections.abc import Iterable
from pathlib import Path
from typing import Any, ClassVar

from vaskor_models.classes.model import Model
from vaskor_models.schemas.manager import BuildSchemasManager
from vaskor_utils.models.enums import SchemaTypes
from vaskor_utils.utils.text import module_stem

# Generated modules are imported under this package name, one subpackage per kind.
GENERATED_PACKAGE = "vaskor_generated_models"

_MODULE_TEMPLATE = '''"""Generated from the class schema {name}; rebuilt by every build."""

from vaskor_models.classes.model import Model
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes


class {name}(Model):
    __doc__ = {doc!r}
    schema = ObjectSchema.model_validate_json({schema_json!r})
    schema_type = SchemaTypes.{schema_type}
'''


class ClassManager:
    """Generates, imports and records model classes under ``models_dir``."""

    # class name -> imported model class, shared by every manager
    _classes: ClassVar[dict[str, type[Model]]] = {}

    def __init__(self, models_dir: Path | None = None):
        if models_dir is None:
            from vaskor.configs.main import settings

            models_dir = settings.models_root_path
        self.models_dir = Path(models_dir)

    def generate_models(self, schemas_directories: Iterable[Any]) -> list[Path]:
        """Write the model modules of every class of the given schema directories.

        Each entry has ``path`` (a directory of ``*.json`` schemas; a missing
        one has no classes) and ``schema_type``. The directories of every kind
        are rebuilt from nothing, so ``models_dir`` afterwards holds exactly
        these classes; a class of a later entry replaces one of the same name
        and kind. A class name that is not a capitalised identifier raises
        ``ValueError`` before anything is written. Returns the written files.
        """
        planned: dict[Path, str] = {}
        for directory in schemas_directories:
            schema_type = SchemaTypes(directory.schema_type)
            for schema in BuildSchemasManager.load_schemas_from_path(directory.path):
                stem = module_stem(schema.name)
                source = _MODULE_TEMPLATE.format(
                    name=schema.name,
                    doc=schema.description,
                    schema_json=schema.model_dump_json(exclude_unset=True),
                    schema_type=schema_type.name,
                )
                planned[self.models_dir / schema_type.value / f"{stem}.py"] = source
        self.models_dir.mkdir(parents=True, exist_ok=True)
        (self.models_dir / "__init__.py").touch()
        for kind in SchemaTypes:
            kind_dir = self.models_dir / kind.value
            shutil.rmtree(kind_dir, ignore_errors=True)
            kind_dir.mkdir()
            (kind_dir / "__init__.py").touch()
        for file, source in planned.items():
            file.write_text(source, encoding="utf-8")
        return list(planned)

    def import_class(self, class_name: str, schema_type: Any) -> type[Model]:
        """Import the generated module of ``class_name`` of that kind; record and return its class.

        The module is loaded from its file anew at every call.
        """
        schema_type = SchemaTypes(schema_type)
        stem = module_stem(class_name)
        file = self.models_dir / schema_type.value / f"{stem}.py"
        if not file.is_file():
            raise ModuleNotFoundError(f"No generated model module {str(file)!r} for class {class_name!r}")
        name = f"{GENERATED_PACKAGE}.{schema_type.value}.{stem}"
        spec = importlib.util.spec_from_file_location(name, file)
        module = importlib.util.module_from_spec(spec)
        sys.modules[name] = module
        try:
            spec.loader.exec_module(module)
        except BaseException:
            sys.modules.pop(name, None)
            raise
        model = getattr(module, class_name)
        self._classes[class_name] = model
        return model

    @classmethod
    def get_class(cls, class_name: str) -> type[Model]:
        """The recorded class of that name; ``KeyError`` when none was imported."""
        return cls._classes[class_name]

    @classmethod
    def recorded(cls) -> dict[str, type[Model]]:
        """A copy of the registry, in the order the names were first recorded."""
        return dict(cls._classes)

    @classmethod
    def clear(cls) -> None:
        """Forget every recorded class."""
        cls._classes.clear()
