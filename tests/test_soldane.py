"""MigrationsLoader: listing, numbering and ordering of migration files."""

import inspect
from pathlib import Path
from types import SimpleNamespace

import pytest

from vaskor.migration import soldane
from vaskor.migration.bemrith import MigrationFile, ModuleTypes
from vaskor.migration.soldane import MigrationsLoader


def make_dir(root, files=(), dirs=()):
    root.mkdir(parents=True, exist_ok=True)
    for name in files:
        (root / name).write_text("")
    for name in dirs:
        (root / name).mkdir()
    return root


def names(loader):
    return [record.path.name for record in loader]


# ---------------------------------------------------------------- listing


@pytest.mark.parametrize(
    "files, dirs, expected, initial, last",
    [
        (["0002_b.py", "0000_init.py", "0001_a.py", "notes.txt"], [], ["0000_init.py", "0001_a.py", "0002_b.py"], True, 2),
        (["0010_x.py", "7.py"], [], ["7.py", "0010_x.py"], False, 10),
        (["0004_x.PY", "0006_z.txt", "0003_w.Py", "README"], ["0005_y.py"], ["0003_w.Py", "0004_x.PY"], False, 4),
        (["0001_a.py", "0002_b.py"], [], ["0001_a.py", "0002_b.py"], False, 2),
        (["0_.py", "000.py"], [], None, True, 0),
        ([], [], [], False, -1),
    ],
)
def test_listing(tmp_path, files, dirs, expected, initial, last):
    directory = make_dir(tmp_path / "migrations", files, dirs)
    loader = MigrationsLoader(directory, ModuleTypes.APP)
    if expected is not None:
        assert names(loader) == expected
    assert [r.number for r in loader] == sorted(r.number for r in loader)
    assert loader.has_initial_migration is initial
    assert loader.last_migration_number == last


def test_records_carry_the_loader_fields(tmp_path):
    directory = make_dir(tmp_path / "m", ["0001_add_index.py", "0000_init.py"])
    for args, module in [((ModuleTypes.CONTRIB, "shop"), "shop"), ((ModuleTypes.CORE,), None)]:
        loader = MigrationsLoader(directory, *args)
        assert list(loader) == [
            MigrationFile(path=directory / "0000_init.py", type=args[0], number=0, module=module),
            MigrationFile(path=directory / "0001_add_index.py", type=args[0], number=1, module=module),
        ]
        record = next(iter(loader))
        assert (record.applied_at, record.stored_address) == (None, None)
        assert type(record.number) is int
        assert (loader._migrations_path, loader._module_type, loader._module_name) == (directory, args[0], module)


def test_missing_directory_is_empty(tmp_path):
    loader = MigrationsLoader(tmp_path / "absent", ModuleTypes.APP, module_name=None)
    assert list(loader) == []
    assert loader.has_initial_migration is False
    assert loader.last_migration_number == -1
    assert loader._migrations_files == []


def test_scanned_once_and_iterable_again(tmp_path):
    directory = make_dir(tmp_path / "m", ["0000_init.py", "0001_a.py"])
    loader = MigrationsLoader(directory, ModuleTypes.APP)
    (directory / "0002_b.py").write_text("")
    (directory / "0000_init.py").unlink()
    first, second = iter(loader), iter(loader)
    assert first is not second
    assert next(first).number == 0
    assert [r.number for r in second] == [0, 1]
    assert [r.number for r in first] == [1]
    assert [r.number for r in loader] == [0, 1]
    assert loader.last_migration_number == 1


# ---------------------------------------------------------------- through the path object


class FakeEntry:
    def __init__(self, log, name, is_file=True):
        self.log, self.name, self._is_file = log, name, is_file

    def is_file(self):
        self.log.append(("is_file", self.name))
        return self._is_file

    @property
    def suffix(self):
        self.log.append(("suffix", self.name))
        return "." + self.name.rsplit(".", 1)[1] if "." in self.name else ""

    @property
    def stem(self):
        self.log.append(("stem", self.name))
        return self.name.rsplit(".", 1)[0]


class FakeDir:
    def __init__(self, log, entries, exists=True):
        self.log, self.entries, self._exists = log, entries, exists

    def exists(self):
        self.log.append("exists")
        return self._exists

    def iterdir(self):
        self.log.append("iterdir")
        return iter(self.entries)


def test_scan_uses_the_path_methods_and_sorts_stably():
    log = []
    entries = [
        FakeEntry(log, "0001_b.py"),
        FakeEntry(log, "sub.py", is_file=False),
        FakeEntry(log, "0001_a.py"),
        FakeEntry(log, "notes.txt"),
        FakeEntry(log, "0000_init.py"),
    ]
    loader = MigrationsLoader(FakeDir(log, entries), ModuleTypes.APP)
    assert [r.path.name for r in loader] == ["0000_init.py", "0001_b.py", "0001_a.py"]
    assert [r.path for r in loader] == [entries[4], entries[0], entries[2]]
    assert log == [
        "exists", "iterdir",
        ("is_file", "0001_b.py"), ("suffix", "0001_b.py"), ("stem", "0001_b.py"),
        ("is_file", "sub.py"),
        ("is_file", "0001_a.py"), ("suffix", "0001_a.py"), ("stem", "0001_a.py"),
        ("is_file", "notes.txt"), ("suffix", "notes.txt"),
        ("is_file", "0000_init.py"), ("suffix", "0000_init.py"), ("stem", "0000_init.py"),
    ]


def test_exists_false_stops_before_listing():
    log = []
    loader = MigrationsLoader(FakeDir(log, [FakeEntry(log, "0000_a.py")], exists=False), ModuleTypes.APP)
    assert log == ["exists"]
    assert loader.last_migration_number == -1


def test_records_built_through_the_module_global(monkeypatch):
    calls = []

    def fake(*args, **kwargs):
        calls.append((args, list(kwargs.items())))
        return SimpleNamespace(number=kwargs["number"], is_initial=kwargs["number"] == 0)

    monkeypatch.setattr(soldane, "MigrationFile", fake)
    entry = FakeEntry([], "0003_x.py")
    MigrationsLoader(FakeDir([], [entry]), ModuleTypes.CORE, "mod")
    assert calls == [((), [("path", entry), ("type", ModuleTypes.CORE), ("module", "mod"), ("number", 3)])]


def test_subclass_scan_is_called_by_the_constructor(tmp_path):
    class Loader(MigrationsLoader):
        def _load_migration_files(self):
            self._migrations_files.append("scanned")

    assert list(Loader(tmp_path, ModuleTypes.APP)) == ["scanned"]


class Parts(list):
    def __getitem__(self, index):
        return "7"


@pytest.mark.parametrize("parts, outcome", [
    (("0003", "x"), 3),
    (Parts(["0001", "x"]), 7),  # a list subclass is indexed through its own __getitem__
    ([], IndexError("list index out of range")),
])
def test_the_number_is_the_first_item_of_what_the_stem_splits_into(parts, outcome):
    calls = []

    class Stem:
        def split(self, *args):
            calls.append(args)
            return parts

    class Entry(FakeEntry):
        stem = Stem()

    directory = FakeDir([], [Entry([], "0001_x.py")])
    if isinstance(outcome, Exception):
        with pytest.raises(type(outcome), match=f"^{outcome}$"):
            MigrationsLoader(directory, ModuleTypes.APP)
    else:
        assert [r.number for r in MigrationsLoader(directory, ModuleTypes.APP)] == [outcome]
    assert calls == [("_", 1)]


# ---------------------------------------------------------------- failures


@pytest.mark.parametrize(
    "name, message",
    [
        ("__init__.py", "invalid literal for int() with base 10: ''"),
        ("initial.py", "invalid literal for int() with base 10: 'initial'"),
        ("12a_x.py", "invalid literal for int() with base 10: '12a'"),
    ],
)
def test_bad_stem_leaves_the_constructor(tmp_path, name, message):
    directory = make_dir(tmp_path / "m", ["0000_init.py", name])
    with pytest.raises(ValueError) as info:
        MigrationsLoader(directory, ModuleTypes.APP)
    assert str(info.value) == message


def test_unlistable_paths(tmp_path):
    with pytest.raises(AttributeError, match="'str' object has no attribute 'exists'"):
        MigrationsLoader(str(tmp_path), ModuleTypes.APP)
    file = tmp_path / "file.py"
    file.write_text("")
    with pytest.raises(NotADirectoryError):
        MigrationsLoader(file, ModuleTypes.APP)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: MigrationsLoader(), "__init__() takes at least 3 positional arguments (1 given)"),
        (lambda: MigrationsLoader(Path()), "__init__() takes at least 3 positional arguments (2 given)"),
        (lambda: MigrationsLoader(Path(), 1, 2, 3), "__init__() takes at most 4 positional arguments (5 given)"),
        (lambda: MigrationsLoader(Path(), 1, path=2), "__init__() got an unexpected keyword argument 'path'"),
        (lambda: MigrationsLoader(Path(), 1, migrations_dir=2), "__init__() got multiple values for keyword argument 'migrations_dir'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_last_migration_number_checks_and_catches(tmp_path):
    loader = MigrationsLoader(tmp_path / "absent", ModuleTypes.APP)
    loader._migrations_files = [SimpleNamespace(number="3")]
    with pytest.raises(TypeError, match=r"^Expected int, got str$"):
        loader.last_migration_number
    loader._migrations_files = [SimpleNamespace(number=None)]
    assert loader.last_migration_number is None

    class Records:
        def __init__(self, error):
            self.error = error

        def __getitem__(self, index):
            assert index == -1
            raise self.error

    loader._migrations_files = Records(IndexError("x"))
    assert loader.last_migration_number == -1
    loader._migrations_files = Records(KeyError("x"))
    with pytest.raises(KeyError):
        loader.last_migration_number


def test_has_initial_migration_reads_every_record(tmp_path):
    reads = []

    class Record:
        def __init__(self, n):
            self.n = n

        @property
        def is_initial(self):
            reads.append(self.n)
            return self.n == 0

    loader = MigrationsLoader(tmp_path / "absent", ModuleTypes.APP)
    loader._migrations_files = [Record(0), Record(1), Record(2)]
    assert loader.has_initial_migration is True
    assert reads == [0, 1, 2]


class Computed(MigrationFile):
    is_initial = "class attribute"


class Looked(MigrationFile):
    def __getattribute__(self, name):
        return "own lookup" if name == "is_initial" else super().__getattribute__(name)


class Shadowed(MigrationFile):
    pass


@pytest.mark.parametrize(
    "records, expected",
    [
        ([MigrationFile(Path("a"), ModuleTypes.APP, n) for n in (3, 0, 1)], True),
        ([MigrationFile(Path("a"), ModuleTypes.APP, n) for n in (3, 2, 1)], False),
        ([MigrationFile(Path("a"), ModuleTypes.APP, n) for n in (0.0, "0")], True),
        ([Computed(Path("a"), ModuleTypes.APP, 1)], True),
        ([Looked(Path("a"), ModuleTypes.APP, 1)], True),
        ([Computed(Path("a"), ModuleTypes.APP, 1), MigrationFile(Path("a"), ModuleTypes.APP, 1)], True),
        ([], False),
    ],
)
def test_has_initial_migration_reads_records_as_attributes(tmp_path, records, expected):
    loader = MigrationsLoader(tmp_path / "absent", ModuleTypes.APP)
    loader._migrations_files = records
    assert loader.has_initial_migration is expected


def test_has_initial_migration_sees_a_changed_property(tmp_path):
    record = Shadowed(Path("a"), ModuleTypes.APP, 1)
    record.__dict__["is_initial"] = True  # under the class's property: never read
    loader = MigrationsLoader(tmp_path / "absent", ModuleTypes.APP)
    loader._migrations_files = [record]
    assert loader.has_initial_migration is False
    Shadowed.is_initial = property(lambda self: self.number == 1)
    try:
        assert loader.has_initial_migration is True
        Shadowed.is_initial = property(None)
        with pytest.raises(AttributeError):
            loader.has_initial_migration
    finally:
        del Shadowed.is_initial
    assert loader.has_initial_migration is False


# ---------------------------------------------------------------- surface


def test_class_surface():
    cls = MigrationsLoader
    assert cls.__bases__ == (object,)
    assert cls.__doc__ == "Loads and manages migration files from a specified directory."
    members = [n for n in vars(cls) if not n.startswith("__") or n in ("__init__", "__iter__")]
    assert members == ["__init__", "has_initial_migration", "last_migration_number", "__iter__", "_load_migration_files"]
    assert str(inspect.signature(cls.__init__)) == (
        "(self, migrations_dir: 'Path', module_type: 'ModuleTypes', module_name: 'str | None' = None) -> 'None'"
    )
    assert cls.__iter__.__annotations__ == {"return": "Iterator[MigrationFile]"}
    assert cls._load_migration_files.__annotations__ == {"return": "None"}
    assert cls.__init__.__doc__ is None and cls.__iter__.__doc__ is None and cls._load_migration_files.__doc__ is None
    for name, ret, summary in [
        ("has_initial_migration", "bool", "Checks if there is an initial migration file."),
        ("last_migration_number", "int", "Gets the number of the last migration file."),
    ]:
        prop = vars(cls)[name]
        assert isinstance(prop, property) and prop.fset is None
        assert prop.fget.__annotations__ == {"return": ret}
        assert prop.__doc__.splitlines()[0] == summary
        assert "Returns:" in prop.__doc__
    assert cls.__init__.__qualname__ == "MigrationsLoader.__init__"
    assert cls.__module__ == "vaskor.migration.soldane"
    assert soldane.Iterator.__module__ == "collections.abc" and soldane.Path is Path
