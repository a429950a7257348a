"""CliMultiFixturesLoader and BuildMixin.build_fixtures on real model directories."""

import json
import shutil
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest
from pydantic import ValidationError

from test_tesmor import CONTRIB, FakePath, Traced, app, fresh_class_registry, package, settings, site, tree, write  # noqa: F401
from vaskor.mixins import tesmor
from vaskor.mixins.tesmor import BuildMixin, CliMultiFixturesLoader
from vaskor_models.schemas.loaders.cli_fixtures_loader import CliFixturesLoader
from vaskor_utils.models.data_models.schema import ObjectSchema


def model(directory, name, fixtures=(), files=()):
    """A model directory: its schema file and fixtures, with a "files" tree."""
    write(directory / "model.json", json.dumps({"name": name}))
    (directory / "fixtures").mkdir(parents=True, exist_ok=True)
    for fixture, text in dict(fixtures).items():
        write(directory / "fixtures" / fixture, text)
    for rel, text in dict(files).items():
        write(directory / "fixtures" / "files" / rel, text)
    return directory


@pytest.fixture
def models(app):
    """Model directories in the application and in the contributed package."""
    book = model(app.root / "book", "Book", {"books.json": "app books"}, {"covers/dune.txt": "dune"})
    author = model(app.root / "author", "Author", {"authors.json": "authors"}, {"covers/none.txt": "none"})
    shelf = model(app.contrib / "models" / "shelf", "Shelf", {"shelves.json": "shelves", "books.json": "contrib books"},
                  {"covers/dune.txt": "dune, shelf edition", "plans/shelf.txt": "plan"})
    write(app.root / "loose.json", "{}")
    app.models = SimpleNamespace(book=book, author=author, shelf=shelf)
    return app


# ---------------------------------------------------------------- CliMultiFixturesLoader


def test_only_model_directories_with_fixtures_qualify(tmp_path):
    root = tmp_path / "schemas"
    write(root / "plain.json", "{}")
    write(root / "no_fixtures" / "model.json", json.dumps({"name": "NoFixtures"}))
    write(root / "fixtures_file" / "model.json", json.dumps({"name": "FixturesFile"}))
    write(root / "fixtures_file" / "fixtures", "a file")
    (root / "no_schema" / "fixtures").mkdir(parents=True)
    good = model(root / "good", "Good")
    loader = CliMultiFixturesLoader([root, tmp_path / "missing"])
    assert loader.models_with_fixtures == [(good, ObjectSchema(name="Good"))]
    pair = loader.models_with_fixtures[0]
    assert type(pair) is tuple and type(pair[1]) is ObjectSchema
    assert vars(loader) == {"models_with_fixtures": loader.models_with_fixtures}
    assert CliMultiFixturesLoader([]).models_with_fixtures == []


def test_schema_directories_in_list_order(tmp_path):
    first = model(tmp_path / "b" / "one", "One")
    second = model(tmp_path / "a" / "two", "Two")
    loader = CliMultiFixturesLoader([tmp_path / "b", tmp_path / "a"])
    assert [path for path, _ in loader.models_with_fixtures] == [first, second]
    assert [path for path, _ in CliMultiFixturesLoader([tmp_path / "a", tmp_path / "b"]).models_with_fixtures] == [
        second, first]


def test_filled_once_and_served_by_the_base(tmp_path, monkeypatch):
    book = model(tmp_path / "book", "Book", {"books.json": "b"}, {"x.txt": "x"})
    monkeypatch.setattr(CliFixturesLoader, "__init__", lambda *a: pytest.fail("the base initialiser ran"))
    loader = CliMultiFixturesLoader([tmp_path])
    model(tmp_path / "later", "Later")
    assert [path for path, _ in loader.models_with_fixtures] == [book]
    assert list(loader.iter_fixtures()) == [book / "fixtures" / "books.json"]
    assert list(loader.iter_fixture_files()) == [book / "fixtures" / "files"]


@pytest.mark.parametrize(
    "answers, tests",
    [
        ({"m.is_dir": False}, ["m.is_dir"]),
        ({"m.is_dir": True, "m/model.json.exists": False}, ["m.is_dir", "m/model.json.exists"]),
        ({"m.is_dir": True, "m/model.json.exists": True, "m/fixtures.exists": False},
         ["m.is_dir", "m/model.json.exists", "m/fixtures.exists"]),
        ({"m.is_dir": True, "m/model.json.exists": True, "m/fixtures.exists": True, "m/fixtures.is_dir": False},
         ["m.is_dir", "m/model.json.exists", "m/fixtures.exists", "m/fixtures.is_dir"]),
    ],
)
def test_the_four_tests_in_order(answers, tests):
    log = []
    answers = {tuple(k.rsplit(".", 1)): v for k, v in answers.items()}
    item = FakePath("m", log, answers)
    root = FakePath("root", log, {("root", "exists"): True, ("root", "iterdir"): [item]})
    assert CliMultiFixturesLoader([root]).models_with_fixtures == []
    assert [f"{name}.{method}" for name, method, _, _ in log] == ["root.exists", "root.iterdir"] + tests


def test_schema_text_read_and_parsed(monkeypatch):
    log = []
    answers = {("m", "is_dir"): True, ("m/model.json", "exists"): True, ("m/fixtures", "exists"): True,
               ("m/fixtures", "is_dir"): True, ("m/model.json", "read_text"): "TEXT"}
    item = FakePath("m", log, answers)
    root = FakePath("root", log, {("root", "exists"): True, ("root", "iterdir"): iter([item])})
    missing = FakePath("missing", log, {("missing", "exists"): False})
    parsed = []
    monkeypatch.setattr(tesmor, "ObjectSchema", SimpleNamespace(
        model_validate_json=lambda *args, **kwargs: parsed.append((args, kwargs)) or "SCHEMA"))
    monkeypatch.setattr(tesmor, "MODEL_JSON_FILE", "model.json")
    loader = CliMultiFixturesLoader([missing, root])
    assert loader.models_with_fixtures == [(item, "SCHEMA")]
    assert log[0] == ("missing", "exists", (), {})
    assert log[-1] == ("m/model.json", "read_text", ("utf-8",), {})
    assert parsed == [(("TEXT",), {})]


class OwnPath:
    """A path whose methods are whatever a test puts in its own attributes."""

    def __truediv__(self, name):
        return self.children[name]


@pytest.fixture
def held():
    """A class of such paths new to the loader: its first call meets the class for the first time."""
    return type("Held", (OwnPath,), {})


class Truthy:
    def __bool__(self):
        return True


class Answering:
    def __init__(self, value):
        self.value = value

    def __call__(self, *args):
        return self.value(*args)


def failing(*args):
    raise LookupError(f"failed with {args}")


def outcome(call):
    """What a call gives or raises, as plain Python sees it."""
    try:
        return call()
    except Exception as exc:  # noqa: BLE001
        return type(exc), str(exc)


# What `schema_dir.exists()` finds in the directory's own attributes.
OWN_EXISTS = {
    "a function": lambda: True,
    "a bound method": Truthy().__bool__,
    "a builtin method of no arguments": "x".isalpha,
    "a builtin method of no arguments, false": "1".isalpha,
    "a builtin method of one argument": {}.__getitem__,
    "a builtin method of any arguments": [].pop,
    "a slot wrapper": False.__bool__,
    "a class": Truthy,
    "a callable instance": Answering(lambda: 1),
    "not callable": True,
    "a function that fails": failing,
}
# What `(item / "model.json").read_text("utf-8")` finds in the file's own attributes.
OWN_READ_TEXT = {
    "a function": lambda encoding: f"text in {encoding}",
    "a builtin method of one argument": {"utf-8": "TEXT"}.__getitem__,
    "a builtin method of one argument, failing": {}.__getitem__,
    "a builtin method of no arguments": "x".upper,
    "a slot wrapper": "TEXT ".__add__,
    "a class": str,
    "a callable instance": Answering(str.upper),
    "a function that fails": failing,
}


def loaded(directory):
    """What the loader keeps from one directory, or the error it raises (type and text)."""
    return outcome(lambda: CliMultiFixturesLoader([directory]).models_with_fixtures)


@pytest.mark.parametrize("kind", OWN_EXISTS)
def test_a_method_held_by_the_instance_is_called_as_the_interpreter_calls_it(kind, held):
    """The first call of a kind of object and the later ones alike."""
    listed = []
    directory = held()
    directory.exists = OWN_EXISTS[kind]
    directory.iterdir = lambda: listed.append("iterdir") or iter(())
    expected = outcome(lambda: directory.exists())
    failed = isinstance(expected, tuple)
    assert [loaded(directory), loaded(directory)] == [expected if failed else []] * 2
    assert listed == (["iterdir"] * 2 if expected and not failed else [])


def reading(held, read_text):
    """A schema directory of `held` paths holding one model, whose schema file reads with `read_text`."""
    schema_file = held()
    schema_file.exists = True.__bool__
    schema_file.read_text = read_text
    fixtures = held()
    fixtures.exists = fixtures.is_dir = True.__bool__
    item = held()
    item.is_dir = True.__bool__
    item.children = {"model.json": schema_file, "fixtures": fixtures}
    directory = held()
    directory.exists = True.__bool__
    directory.iterdir = [item].__iter__
    return directory, item


@pytest.fixture
def parsing(monkeypatch):
    monkeypatch.setattr(tesmor, "MODEL_JSON_FILE", "model.json")
    monkeypatch.setattr(tesmor, "ObjectSchema", SimpleNamespace(model_validate_json=lambda text: ("parsed", text)))


@pytest.mark.parametrize("kind", OWN_READ_TEXT)
def test_a_method_held_by_the_instance_is_given_its_argument(kind, held, parsing):
    directory, item = reading(held, OWN_READ_TEXT[kind])
    expected = outcome(lambda: OWN_READ_TEXT[kind]("utf-8"))
    if not isinstance(expected, tuple):
        expected = [(item, ("parsed", expected))]
    assert [loaded(directory), loaded(directory)] == [expected] * 2


@pytest.mark.parametrize("kind", [*(f"exists: {k}" for k in OWN_EXISTS), *(f"read_text: {k}" for k in OWN_READ_TEXT)])
def test_a_method_held_by_the_instance_leaves_the_recursion_depth_as_it_was(kind, held, parsing):
    """More calls, one after the other, than the recursion limit allows nested."""
    method, name = kind.split(": ", 1)
    if method == "exists":
        directory = held()
        directory.exists = OWN_EXISTS[name]
        directory.iterdir = lambda: iter(())
    else:
        directory, _ = reading(held, OWN_READ_TEXT[name])
    first = loaded(directory)
    assert all(loaded(directory) == first for _ in range(sys.getrecursionlimit() + 10))


def test_a_method_missing_from_the_instance_and_its_class_is_an_attribute_error(held):
    directory = held()
    for _ in range(2):
        with pytest.raises(AttributeError) as info:
            CliMultiFixturesLoader([directory])
        assert str(info.value) == "'Held' object has no attribute 'exists'"
        assert info.value.name == "exists" and info.value.obj is directory


def test_a_method_held_by_the_instance_gives_way_to_a_property_of_its_class():
    """What the class holds is looked at again when the class changes between calls."""
    class Changing(OwnPath):
        pass

    calls = []
    directory = Changing()
    directory.exists = lambda: calls.append("own") or False

    def twice(change):
        change()
        CliMultiFixturesLoader([directory])
        CliMultiFixturesLoader([directory])

    twice(lambda: None)
    twice(lambda: setattr(Changing, "exists", property(lambda self: lambda: calls.append("property") or False)))
    twice(lambda: setattr(Changing, "exists", lambda self: calls.append("method") or False))
    twice(lambda: delattr(Changing, "exists"))
    assert calls == ["own"] * 2 + ["property"] * 2 + ["own"] * 4


@pytest.mark.parametrize(
    "content, error",
    [(b'{"name": ""}', ValidationError), (b"not json", ValidationError), (b'{"name": "\xff"}', UnicodeDecodeError)],
)
def test_unreadable_schema_makes_no_loader(tmp_path, content, error):
    model(tmp_path / "bad", "Bad")
    (tmp_path / "bad" / "model.json").write_bytes(content)
    with pytest.raises(error):
        CliMultiFixturesLoader([tmp_path])


# ---------------------------------------------------------------- build_fixtures


def test_build_fixtures(models):
    target = models.settings.models_root_path.parent / "fixtures"
    write(target / "stale.json", "stale")
    assert BuildMixin.build_fixtures(models.root) is None
    built = tree(target)
    # The contributed package is searched after the application: its books.json
    # and its covers/dune.txt are copied last and remain.
    assert built == {
        "authors.json": "authors",
        "books.json": "contrib books",
        "shelves.json": "shelves",
        "files": None,
        "files/covers": None,
        "files/covers/dune.txt": "dune, shelf edition",
        "files/covers/none.txt": "none",
        "files/plans": None,
        "files/plans/shelf.txt": "plan",
    }


def test_build_fixtures_calls(models, monkeypatch):
    log = []
    monkeypatch.setattr(tesmor, "shutil", Traced(log))
    made = []

    class Loader(CliMultiFixturesLoader):
        def __init__(self, schema_dirs):
            made.append(list(schema_dirs))
            super().__init__(schema_dirs)

    monkeypatch.setattr(tesmor, "CliMultiFixturesLoader", Loader)
    BuildMixin.build_fixtures(models.root)
    assert made == [[models.root, models.contrib / "models"]]
    target = models.settings.models_root_path.parent / "fixtures"
    assert log[0] == ("rmtree", (target,), {"ignore_errors": True})
    copies = [(name, args[0].name, args[1].relative_to(target)) for name, args, _ in log[1:]]
    assert sorted(c for c in copies if c[0] == "copy") == [
        ("copy", "authors.json", Path("authors.json")),
        ("copy", "books.json", Path("books.json")),
        ("copy", "books.json", Path("books.json")),
        ("copy", "shelves.json", Path("shelves.json")),
    ]
    assert [c[0] for c in copies] == ["copy"] * 4 + ["copytree"] * 3  # every fixture before any files tree
    assert all(kwargs == {"dirs_exist_ok": True} for name, _, kwargs in log if name == "copytree")
    assert {c[2] for c in copies[4:]} == {Path("files")}


def test_build_fixtures_with_nothing_to_copy(app):
    app.settings.CONTRIBS = []
    target = app.settings.models_root_path.parent / "fixtures"
    write(target / "old" / "stale.json", "stale")
    BuildMixin.build_fixtures(cli_app_path=app.root)
    assert tree(target) == {}


def test_contributed_package_without_models(app, site):
    package(site, "bare_contrib", models=False)
    app.settings.CONTRIBS = ["bare_contrib.Config"]
    model(app.root / "book", "Book", {"books.json": "b"})
    BuildMixin.build_fixtures(app.root)
    assert tree(app.settings.models_root_path.parent / "fixtures") == {"books.json": "b"}


@pytest.mark.parametrize(
    "contribs, error",
    [(["nodot"], ValueError), (["no_such_contrib_xyz.Config"], ModuleNotFoundError), ([CONTRIB], ValidationError)],
)
def test_failures_before_the_wipe_keep_the_old_fixtures(models, contribs, error):
    models.settings.CONTRIBS = contribs
    (models.models.shelf / "model.json").write_text("{}")
    target = models.settings.models_root_path.parent / "fixtures"
    write(target / "old.json", "old")
    with pytest.raises(error):
        BuildMixin.build_fixtures(models.root)
    assert tree(target) == {"old.json": "old"}


def test_build_directory_name_is_literal(app, monkeypatch):
    app.settings.CONTRIBS = []
    monkeypatch.setattr(tesmor, "FIXTURES", "fx")  # what a model directory must hold, looked up at each use
    book = model(app.root / "book", "Book", {"books.json": "b"})
    (book / "fx").mkdir()
    BuildMixin.build_fixtures(app.root)
    assert tree(app.settings.models_root_path.parent) == {"fixtures": None, "fixtures/books.json": "b"}


def keeping(held):
    """A loader subclass that keeps the pairs in a `held` list of its own."""

    class Loader(CliMultiFixturesLoader):
        @property
        def models_with_fixtures(self):
            return self._held

        @models_with_fixtures.setter
        def models_with_fixtures(self, value):
            self._held = held(value)

    return Loader


def test_pairs_go_through_the_held_list(tmp_path):
    book = model(tmp_path / "book", "Book")
    appended = []

    class Held(list):
        def append(self, pair):
            appended.append(pair)

    assert keeping(Held)([tmp_path]).models_with_fixtures == [] and appended == [(book, ObjectSchema(name="Book"))]
