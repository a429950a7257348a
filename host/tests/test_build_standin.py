import json
import sys

import pytest

from vaskor_models.classes.manager import GENERATED_PACKAGE, ClassManager
from vaskor_models.classes.model import Model
from vaskor_models.schemas.data_models.schemas_directory import SchemasDirectory
from vaskor_models.schemas.loaders.cli_fixtures_loader import FIXTURES, MODEL_JSON_FILE, CliFixturesLoader
from vaskor_models.schemas.loaders.cli_statics_loader import CliStaticsLoader
from vaskor_models.schemas.loaders.cli_transactions_loader import CliTransactionsLoader
from vaskor_utils.models.enums import SchemaTypes
from vaskor_utils.utils.text import classify, module_stem


@pytest.fixture(autouse=True)
def fresh_registry():
    ClassManager.clear()
    yield
    ClassManager.clear()
    for name in [n for n in sys.modules if n.startswith(GENERATED_PACKAGE)]:
        del sys.modules[name]


def write(path, text=""):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


@pytest.mark.parametrize("name, stem", [("Book", "book"), ("OrderLine", "order_line"), ("Item2D", "item2_d")])
def test_classify_and_module_stem(name, stem):
    assert module_stem(name) == stem and classify(stem) == name


@pytest.mark.parametrize("name", ["HTTPLog", "Book_author", "my-class", "None", "", "a b"])
def test_module_stem_refuses(name):
    with pytest.raises(ValueError):
        module_stem(name)


def test_generate_and_import(tmp_path):
    user = tmp_path / "schemas"
    write(user / "OrderLine.json", json.dumps({"name": "OrderLine", "description": "'''\"\"\"\nx"}))
    manager = ClassManager(tmp_path / "models")
    write(tmp_path / "models" / "core" / "stale.py")
    written = manager.generate_models([SchemasDirectory(path=user, schema_type=SchemaTypes.USER),
                                       SchemasDirectory(path=tmp_path / "missing", schema_type=SchemaTypes.CONTRIB)])
    assert written == [tmp_path / "models" / "user" / "order_line.py"]
    assert sorted(str(p.relative_to(tmp_path / "models")) for p in (tmp_path / "models").rglob("*")) == [
        "__init__.py", "contrib", "contrib/__init__.py", "core", "core/__init__.py", "types", "types/__init__.py",
        "user", "user/__init__.py", "user/order_line.py"]
    model = manager.import_class("OrderLine", SchemaTypes.USER)
    assert issubclass(model, Model) and model.__doc__ == "'''\"\"\"\nx" and model.schema_type is SchemaTypes.USER
    assert ClassManager().get_class("OrderLine") is model
    with pytest.raises(ModuleNotFoundError):
        manager.import_class("OrderLine", SchemaTypes.CORE)


def test_generate_refuses_a_name_that_is_no_class_name(tmp_path):
    user = tmp_path / "schemas"
    write(user / "Bad.json", json.dumps({"name": "Bad(Model):\n    pass\nimport os\nclass X"}))
    with pytest.raises(ValueError):
        ClassManager(tmp_path / "models").generate_models([SchemasDirectory(path=user, schema_type=SchemaTypes.USER)])
    assert not (tmp_path / "models").exists()


def test_application_loaders(tmp_path):
    app = tmp_path / "app"
    for rel in ["transactions/b.py", "transactions/a.txt", "transactions/pkg/__init__.py", "transactions/.hidden.py",
                "static/z.css", "static/img/a.png", "static/.git/config"]:
        write(app / rel)
    (app / "transactions" / "__pycache__").mkdir()
    assert [p.name for p in CliTransactionsLoader(app).iter_transactions()] == ["b.py", "pkg"]
    assert [p.name for p in CliStaticsLoader(app).iter_static()] == ["a.png", "z.css"]
    assert list(CliTransactionsLoader(tmp_path / "none").iter_transactions()) == []
    assert list(CliStaticsLoader(tmp_path / "none").iter_static()) == []


def test_fixtures_loader(tmp_path):
    book = tmp_path / "book"
    write(book / MODEL_JSON_FILE, json.dumps({"name": "Book"}))
    write(book / FIXTURES / "b.json", "[]")
    write(book / FIXTURES / "a.json", "[]")
    write(book / FIXTURES / "notes.txt")
    write(book / FIXTURES / "files" / "cover.png")
    write(tmp_path / "author" / MODEL_JSON_FILE, json.dumps({"name": "Author"}))
    loader = CliFixturesLoader(tmp_path)
    assert [(p, s.name) for p, s in loader.models_with_fixtures] == [(book, "Book")]
    assert [p.name for p in loader.iter_fixtures()] == ["a.json", "b.json"]
    assert list(loader.iter_fixture_files()) == [book / FIXTURES / "files"]
