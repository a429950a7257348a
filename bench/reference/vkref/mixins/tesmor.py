from __future__ import annotations

import importlib
import shutil
from pathlib import Path

from vaskor_models.classes.manager import ClassManager
from vaskor_models.schemas.data_models.schemas_directory import SchemasDirectory
from vaskor_models.schemas.loaders.cli_fixtures_loader import FIXTURES
from vaskor_models.schemas.loaders.cli_fixtures_loader import MODEL_JSON_FILE
from vaskor_models.schemas.loaders.cli_fixtures_loader import CliFixturesLoader
from vaskor_models.schemas.loaders.cli_statics_loader import CliStaticsLoader
from vaskor_models.schemas.loaders.cli_transactions_loader import CliTransactionsLoader
from vaskor_models.schemas.manager import BuildSchemasManager
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes
from vaskor_utils.utils.text import classify

from vaskor.configs.constants import CORE_SCHEMAS_PATH
from vaskor.configs.constants import TYPE_SCHEMAS_PATH
from vaskor.configs.main import settings


class CliMultiFixturesLoader(CliFixturesLoader):
    """Loads multiple fixtures from specified schema directories.

    Attributes:
        models_with_fixtures (list[tuple[Path, ObjectSchema]]): List of tuples containing the path and the object schema of models with fixtures.
    """

    def __init__(self, schema_dirs: list[Path]) -> None:
        if type(schema_dirs) is not list:
            raise TypeError(f"Argument 'schema_dirs' has incorrect type (expected list, got {type(schema_dirs).__name__})")
        self.models_with_fixtures = []
        for schema_dir in schema_dirs:
            if not schema_dir.exists():
                continue
            for item in schema_dir.iterdir():
                if (
                    item.is_dir()
                    and (item / MODEL_JSON_FILE).exists()
                    and (item / FIXTURES).exists()
                    and (item / FIXTURES).is_dir()
                ):
                    self.models_with_fixtures.append(
                        (item, ObjectSchema.model_validate_json((item / MODEL_JSON_FILE).read_text("utf-8")))
                    )


class BuildMixin:
    """Provides methods to build models, transactions, static files, migrations, and fixtures for a CLI application."""

    @classmethod
    def build_models(cls, user_schemas_path: Path) -> None:
        """Builds models from the specified user schemas path and predefined schema directories.

        Args:
            user_schemas_path (Path): The path to the user schemas directory.
        """
        class_manager = ClassManager()
        schemas_directories = [
            SchemasDirectory(path=TYPE_SCHEMAS_PATH, schema_type=SchemaTypes.TYPE),
            SchemasDirectory(path=CORE_SCHEMAS_PATH, schema_type=SchemaTypes.CORE),
            SchemasDirectory(path=user_schemas_path, schema_type=SchemaTypes.USER),
        ]
        for contrib_path in settings.CONTRIBS:
            module_path, _ = contrib_path.rsplit(".", 1)
            models_path = Path(importlib.import_module(module_path).__file__).parent / "models"
            schemas_directories.append(SchemasDirectory(path=models_path, schema_type=SchemaTypes.CONTRIB))
        class_manager.generate_models(schemas_directories)
        shutil.rmtree(settings.schemas_root_path, ignore_errors=True)
        BuildSchemasManager(schemas_directories).dump_schemas(settings.schemas_root_path)
        cls._reimport_models()

    @staticmethod
    def build_transactions(cli_app_path: Path) -> None:
        """Builds transactions from the specified CLI application path.

        Args:
            cli_app_path (Path): The path to the CLI application directory.
        """
        transactions_loader = CliTransactionsLoader(cli_app_path)
        transactions_path = settings.transactions_root_path
        shutil.rmtree(transactions_path, ignore_errors=True)
        transactions_path.mkdir(exist_ok=True)
        (transactions_path / "__init__.py").touch(exist_ok=True)
        for item in transactions_loader.iter_transactions():
            if item.is_dir():
                shutil.copytree(item, transactions_path / item.name, dirs_exist_ok=True)
            else:
                shutil.copy(item, transactions_path / item.name)

    @staticmethod
    def build_static_files(cli_app_path: Path) -> None:
        """Builds static files from the specified CLI application path.

        Args:
            cli_app_path (Path): The path to the CLI application directory.
        """
        statics_loader = CliStaticsLoader(cli_app_path)
        if not settings.static_root_path.exists():
            settings.static_root_path.mkdir(parents=True, exist_ok=True)
        for item in statics_loader.iter_static():
            static_file = settings.static_root_path / item.name
            static_file.write_bytes(item.read_bytes())

    @staticmethod
    def build_migrations(cli_app_path: Path) -> None:
        """Builds migrations from the specified CLI application path.

        Args:
            cli_app_path (Path): The path to the CLI application directory.
        """
        if not (cli_app_path / settings.MIGRATIONS_DIRECTORY_NAME).exists():
            return
        migrations_path = settings.models_root_path.parent / settings.MIGRATIONS_DIRECTORY_NAME
        shutil.rmtree(migrations_path, ignore_errors=True)
        migrations_path.mkdir(exist_ok=True)
        shutil.copytree(cli_app_path / settings.MIGRATIONS_DIRECTORY_NAME, migrations_path, dirs_exist_ok=True)

    @staticmethod
    def build_fixtures(cli_app_path: Path) -> None:
        """Builds fixtures from the specified CLI application path.

        Args:
            cli_app_path (Path): The path to the CLI application directory.
        """
        schemas_dirs = [cli_app_path]
        for contrib_path in settings.CONTRIBS:
            module_path, _ = contrib_path.rsplit(".", 1)
            models_path = Path(importlib.import_module(module_path).__file__).parent / "models"
            schemas_dirs.append(models_path)
        fixtures_loader = CliMultiFixturesLoader(schemas_dirs)
        target_fixtures_path = settings.models_root_path.parent / "fixtures"
        shutil.rmtree(target_fixtures_path, ignore_errors=True)
        target_fixtures_path.mkdir(exist_ok=True)
        for fixtures_path in fixtures_loader.iter_fixtures():
            shutil.copy(fixtures_path, target_fixtures_path / fixtures_path.name)
        for files_path in fixtures_loader.iter_fixture_files():
            shutil.copytree(files_path, target_fixtures_path / "files", dirs_exist_ok=True)

    @staticmethod
    def _reimport_models() -> None:
        class_manager = ClassManager()
        for _schema_type in [SchemaTypes.TYPE, SchemaTypes.CORE, SchemaTypes.CONTRIB, SchemaTypes.USER]:
            _models_dir = class_manager.models_dir / _schema_type.value
            if not _models_dir.exists():
                continue
            for _item in _models_dir.iterdir():
                if not _item.is_file() or _item.suffix != ".py" or _item.stem == "__init__":
                    continue
                _class_name = classify(_item.stem)
                class_manager.import_class(_class_name, _schema_type)
