import importlib
import json
import sqlite3
from pathlib import Path

import pytest
from pydantic import ValidationError

from vaskor.configs.constants import CORE_SCHEMAS_PATH, TYPE_SCHEMAS_PATH
from vaskor.configs.main import Settings, settings
from vaskor.migration.base_migration_schemas import (
    BaseMigrationSchemas,
    DefaultMigrationSchemas,
    ModelNotFoundError,
)
from vaskor.migration.executors.base import BaseMigrationExecutor
from vaskor.migration.utils import contrib_to_module_root_path, map_module_type_to_schema_type
from vaskor_data.connections.lakehouse import LakehouseDatabase
from vaskor_models.classes.model import Model
from vaskor_models.querysets.executor import LAKEHOUSE_DB_ALIAS
from vaskor_models.schemas.manager import BuildSchemasManager
from vaskor_models.schemas.mixins.enrich_schemas_mixin import EnrichSchemasMixin
from vaskor_utils.models.data_models.address import Address
from vaskor_utils.models.data_models.enums import BaseClasses
from vaskor_utils.models.data_models.metadata import Metadata
from vaskor_utils.models.data_models.reference import Reference, ReferenceData
from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
from vaskor_utils.models.enums import SchemaTypes, Versions
from vaskor_utils.utils.identifier import get_identifier

BOOK = {"name": "Book", "properties": {"title": {"type": "string", "required": True}}}


@pytest.fixture(autouse=True)
def empty_store():
    Model.clear_store()
    yield
    Model.clear_store()


def test_package_inits_import_nothing():
    # Compiled modules share these package directories, so loading a package
    # must not pull in any of its submodules.
    import vaskor

    for init in Path(vaskor.__file__).parent.rglob("__init__.py"):
        assert "import" not in init.read_text(), init


def test_object_schema_validation_and_dump():
    schema = ObjectSchema(**BOOK)
    assert schema.properties["title"] == PropertyData(type="string", required=True)
    assert json.loads(schema.model_dump_json(exclude_defaults=True, exclude_unset=True)) == BOOK
    assert ObjectSchema.model_validate_json(json.dumps(BOOK)) == schema
    assert schema
    for bad in [{}, {"name": 3}, {"name": "A", "properties": {"x": {}}}, {"name": "A", "colour": "red"}]:
        with pytest.raises(ValidationError):
            ObjectSchema(**bad)


def test_enums():
    assert SchemaTypes.TYPE == "types" and SchemaTypes["USER"].value == "user"
    assert Versions.ALL == "*" and Versions.LATEST == "latest"
    assert BaseClasses.OBJECT == "Object"


def test_address_reference_metadata():
    address = Address.from_string("resource#Migration")
    assert (address.class_name, address.class_version, address.object_id) == ("Migration", "latest", "")
    full = Address.from_string("resource#Book@3/b1@2")
    assert full.model_dump() == {"class_name": "Book", "class_version": "3", "object_id": "b1", "object_version": "2"}
    assert Address.from_string(full.to_string()) == full
    copy = address.model_copy(update={"object_id": "x", "object_version": "1"})
    assert Address(**copy.model_dump()) == copy
    with pytest.raises(ValueError):
        Address.from_string("Book")
    reference = Reference(ref=ReferenceData(**address.model_dump()))
    metadata = Metadata(address=copy, class_schema_reference=reference,
                        class_schema_type=SchemaTypes.CORE, transaction=object())
    data = json.loads(metadata.model_dump_json())
    assert data["address"]["object_id"] == "x" and data["class_schema_type"] == "core"
    assert isinstance(data["transaction"], str)


def test_identifier_is_new_each_time():
    assert get_identifier() != get_identifier()


def test_registry_cycle():
    registry = BaseMigrationSchemas()
    registry.register_model(class_name="Book", object_schema=ObjectSchema(**BOOK), schema_type=SchemaTypes.USER)
    with pytest.raises(KeyError):
        registry.get_model("Book")
    [book] = registry.compile_buffered_classes()
    assert registry.get_model("Book") is book and book.__name__ == "Book" and issubclass(book, Model)
    assert book.schema_type is SchemaTypes.USER
    registry.register_model_version(class_name="Book", class_version="1")
    registry.register_model_version(class_name="Book", class_version="1")
    assert registry.get_model_versions("Book") == ["1"]
    assert registry.unregister_model("Book") is True
    with pytest.raises(ModelNotFoundError):
        registry.get_model("Book")
    assert registry.unregister_model("Book") is False


def test_default_registry_has_object_and_subclasses_it():
    registry = DefaultMigrationSchemas()
    obj = registry.get_model("Object")
    registry.register_model(class_name="Book", object_schema=ObjectSchema(meta_class="Object", **BOOK),
                            schema_type=SchemaTypes.USER)
    registry.compile_buffered_classes()
    assert issubclass(registry.get_model("Book"), obj)


def test_queries():
    registry = DefaultMigrationSchemas()
    obj = registry.get_model("Object")
    obj.objects.add(object_id="Book", object_version="1", class_version="1")
    obj.objects.add(object_id="Book", object_version="2")
    obj.objects.add(object_id="Author", object_version="1")
    query = obj.objects.using(LAKEHOUSE_DB_ALIAS).filter(
        _address__class_version=Versions.ALL, _address__object_id="Book", _address__object_version=Versions.ALL)
    assert [o.get_metadata().address.object_version for o in query.execute()] == ["1", "2"]
    assert query.filter(_address__object_version="2").count() == 1
    assert obj.objects.using("other").execute() == []
    # A class compiled again under the same name keeps the stored objects.
    registry.register_model(class_name="Object", object_schema=ObjectSchema(name="Object"), schema_type=SchemaTypes.TYPE)
    registry.compile_buffered_classes()
    assert registry.get_model("Object") is not obj
    assert registry.get_model("Object").objects.all().count() == 3
    with pytest.raises(ValueError):
        obj.objects.filter(_address__colour="red")


class RecordingExecutor(BaseMigrationExecutor):
    def __init__(self, schemas):
        self.schemas = schemas
        super().__init__()

    def create_class(self, schemas, class_name, object_schema, schema_type):
        self.buffer_class_migration(class_name, object_schema, schema_type)

    def flush_buffer(self):
        for class_name, object_schema, schema_type in self._buffer:
            self.schemas.register_model(class_name=class_name, object_schema=object_schema, schema_type=schema_type)
        self.schemas.compile_buffered_classes()
        for class_name, object_schema, _ in self._buffer:
            base = self.schemas.get_model(self._resolve_base_class_name(class_name, meta_class=object_schema.meta_class))
            for stored in base.objects.using(LAKEHOUSE_DB_ALIAS).filter(
                _address__class_version=Versions.ALL, _address__object_id=class_name,
                _address__object_version=Versions.ALL,
            ).execute():
                self.schemas.register_model_version(
                    class_name=class_name, class_version=stored.get_metadata().address.object_version)


def test_executor_base_buffer_and_flush():
    registry = DefaultMigrationSchemas()
    registry.get_model("Object").objects.add(object_id="Book", object_version="4")
    executor = RecordingExecutor(registry)
    schema = ObjectSchema(meta_class="Object", **BOOK)
    executor.create_class(registry, "Book", schema, SchemaTypes.USER)
    assert executor._buffer == [("Book", schema, SchemaTypes.USER)]
    assert executor._resolve_base_class_name("Book") == "Book"
    assert executor._resolve_base_class_name("Book", meta_class="Object") == "Object"
    executor.flush_buffer()
    assert registry.get_model("Book").schema is schema
    assert registry.get_model_versions("Book") == ["4"]


def test_forward_schema_both_shapes():
    registry = BaseMigrationSchemas()
    executor = BaseMigrationExecutor()
    executor.forward_schema(registry, "Book", ObjectSchema(**BOOK), SchemaTypes.USER)
    assert registry.has_model("Book")
    executor.forward_schema(registry, "Book", SchemaTypes.USER)
    assert not registry.has_model("Book")
    with pytest.raises(TypeError):
        executor.forward_schema(registry, "Book")
    assert executor._buffer == []


def test_settings_and_constants(tmp_path):
    own = Settings(app_path=tmp_path)
    assert own.APP_PATH == tmp_path and own.MIGRATIONS_DIRECTORY_NAME == "migrations" and own.CONTRIBS == []
    assert own.models_root_path.parent == tmp_path / "build"
    assert own.LAKEHOUSE_DB_PATH == tmp_path / ".vaskor" / "lakehouse.sqlite3"
    assert isinstance(settings.APP_PATH, Path)
    types = BuildSchemasManager.load_schemas_from_path(TYPE_SCHEMAS_PATH)
    core = BuildSchemasManager.load_schemas_from_path(CORE_SCHEMAS_PATH)
    assert [s.name for s in types] == ["File", "Geolocation", "Object"]
    assert [s.name for s in core] == ["Group", "User"]


def test_schemas_manager(tmp_path):
    assert BuildSchemasManager.load_schemas_from_path(tmp_path / "missing") == []
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "Book.json").write_text(json.dumps(BOOK))
    written = BuildSchemasManager([tmp_path / "in", TYPE_SCHEMAS_PATH]).dump_schemas(tmp_path / "out" / "schemas")
    assert sorted(p.name for p in written) == ["Book.json", "File.json", "Geolocation.json", "Object.json"]
    assert ObjectSchema.model_validate_json((tmp_path / "out" / "schemas" / "Book.json").read_text()).name == "Book"


def test_enrich():
    class Loader(EnrichSchemasMixin):
        pass

    user = [ObjectSchema(**BOOK), ObjectSchema(name="User"), ObjectSchema(name="Pen", meta_class="Thing")]
    core = BuildSchemasManager.load_schemas_from_path(CORE_SCHEMAS_PATH)
    result = Loader().enrich_configs(type_schemas=[], core_schemas=core, contrib_schemas=[], user_schemas=user)
    assert len(result) == 4 and result[1] == core
    assert [s.meta_class for s in result[3]] == ["Object", "Object", "Thing"]
    assert user[0].meta_class is None


def test_migration_utils():
    assert map_module_type_to_schema_type("APP") is SchemaTypes.USER
    assert map_module_type_to_schema_type("CONTRIB") is SchemaTypes.CONTRIB
    with pytest.raises(ValueError):
        map_module_type_to_schema_type("USER")
    assert contrib_to_module_root_path("vaskor_models") == (
        Path(importlib.import_module("vaskor_models").__file__).parent / "migrations")
    assert contrib_to_module_root_path("json.decoder") == Path(json.__file__).parent / "migrations"


def test_lakehouse_connection_closes_with_its_last_reference(tmp_path):
    database = LakehouseDatabase(tmp_path / "lakehouse.sqlite3")
    connection = database._conn
    del database
    with pytest.raises(sqlite3.ProgrammingError, match="closed database"):
        connection.execute("SELECT 1")
