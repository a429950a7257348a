"""Host-side fakes shared by the build-mixin and cloud-action benchmarks and
by the suite's checks that the references behave as ours
(tests/test_reference.py). One fake object serves the three sides alike, so
that what differs between the sides is the module's own work.

A `World` is a file tree that exists only in memory: `FakePath` objects join,
test and list within it and never touch the disk. With `trace` on, every
path operation and every outward call is logged (the reference checks compare
these logs); with it off only the writes are (the timings keep their logs in a
bounded deque, so a long sample does not grow memory).
"""

from __future__ import annotations

import collections


class World:
    def __init__(self, dirs=(), files=(), listing=None, trace=False, content=b"static-bytes", text="{}"):
        self.dirs = set(dirs)
        self.files = set(files)
        self.listing = {}      # directory path -> list of FakePath entries (made once)
        self.trace = trace
        self.content = content
        self.text = text
        self.calls = [] if trace else collections.deque(maxlen=256)
        self.log = self.calls.append
        for directory, names in (listing or {}).items():
            self.list_dir(directory, names)

    def path(self, text):
        return FakePath(text, self)

    def list_dir(self, directory, names):
        self.dirs.add(directory)
        self.listing[directory] = [FakePath(f"{directory}/{n}", self) for n in names]


def _text(value):
    return value.path if type(value) is FakePath else value


class FakePath:
    """A path of a `World`. `name`, `stem` and `suffix` are plain attributes, as cheap to read as the real ones."""

    __slots__ = ("path", "world", "name", "stem", "suffix")

    def __init__(self, path, world):
        self.path = path
        self.world = world
        self.name = name = path.rsplit("/", 1)[-1]
        dot = name.rfind(".")
        self.stem, self.suffix = (name[:dot], name[dot:]) if 0 < dot < len(name) - 1 else (name, "")

    def __repr__(self):
        return f"FakePath({self.path!r})"

    def __eq__(self, other):
        return type(other) is FakePath and other.path == self.path

    def __hash__(self):
        return hash(self.path)

    def __truediv__(self, other):
        if self.world.trace:
            self.world.log(("/", self.path, other))
        return FakePath(f"{self.path}/{other}", self.world)

    @property
    def parent(self):
        return FakePath(self.path.rsplit("/", 1)[0] or "/", self.world)

    def exists(self):
        w = self.world
        if w.trace:
            w.log(("exists", self.path))
        return self.path in w.dirs or self.path in w.files

    def is_dir(self):
        w = self.world
        if w.trace:
            w.log(("is_dir", self.path))
        return self.path in w.dirs

    def is_file(self):
        w = self.world
        if w.trace:
            w.log(("is_file", self.path))
        return self.path in w.files

    def iterdir(self):
        w = self.world
        if w.trace:
            w.log(("iterdir", self.path))
        return iter(w.listing.get(self.path, ()))

    def mkdir(self, mode=0o777, parents=False, exist_ok=False):
        self.world.log(("mkdir", self.path, parents, exist_ok))

    def touch(self, mode=0o666, exist_ok=True):
        self.world.log(("touch", self.path, exist_ok))

    def read_bytes(self):
        w = self.world
        if w.trace:
            w.log(("read_bytes", self.path))
        return w.content

    def write_bytes(self, data):
        self.world.log(("write_bytes", self.path, data))

    def read_text(self, encoding=None, errors=None):
        w = self.world
        if w.trace:
            w.log(("read_text", self.path, encoding))
        return w.text


class FakeShutil:
    """`shutil` as the build steps call it: each call is logged with its paths as texts."""

    def __init__(self, world, fail=None):
        self.log = world.log
        self.fail = fail

    def rmtree(self, path, ignore_errors=False, onerror=None):
        self.log(("rmtree", _text(path), ignore_errors))
        if self.fail == "rmtree":
            raise PermissionError(13, "Permission denied", _text(path))

    def copytree(self, src, dst, dirs_exist_ok=False, **kw):
        self.log(("copytree", _text(src), _text(dst), dirs_exist_ok))
        if self.fail == "copytree":
            raise FileExistsError(17, "File exists", _text(dst))

    def copy(self, src, dst):
        self.log(("copy", _text(src), _text(dst)))


def loader_class(method, items, log):
    """A loader class (`CliTransactionsLoader`, `CliStaticsLoader`) whose iteration gives `items`."""

    def __init__(self, cli_app_path):
        log(("loader", _text(cli_app_path)))

    def iterate(self):
        return iter(items)

    return type("FakeLoader", (), {"__init__": __init__, method: iterate})


def fixtures_loader_class(fixtures, trees, log):
    """`CliMultiFixturesLoader` as `build_fixtures` uses it."""

    class FakeFixturesLoader:
        def __init__(self, schemas_dirs):
            log(("fixtures loader", [_text(d) for d in schemas_dirs]))

        def iter_fixtures(self):
            return iter(fixtures)

        def iter_fixture_files(self):
            return iter(trees)

    return FakeFixturesLoader


def class_manager_class(models_dir, log):
    """`ClassManager` with the generation and the import faked: both are logged only."""

    class FakeClassManager:
        def __init__(self):
            self.models_dir = models_dir

        def generate_models(self, schemas_directories):
            log(("generate_models", [(_text(d.path), d.schema_type) for d in schemas_directories]))

        def import_class(self, class_name, schema_type):
            log(("import_class", class_name, schema_type))

    return FakeClassManager


def schemas_manager_class(log):
    class FakeSchemasManager:
        def __init__(self, schemas_directories):
            self.directories = schemas_directories

        def dump_schemas(self, target):
            log(("dump_schemas", len(self.directories), _text(target)))

    return FakeSchemasManager


def version_manager_class(log, fail_on=None):
    """`HistoricalSchemaVersionManager` that logs each registration (and refuses `fail_on`)."""

    class FakeVersionManager:
        def __init__(self):
            log(("manager",))

        def register_last_version(self, class_name, version):
            log(("register_last_version", class_name, version))
            if class_name == fail_on:
                raise RuntimeError(f"cannot register {class_name}")

    return FakeVersionManager


class FakeObjectSchema:
    """`ObjectSchema` whose parsing is already done: `model_validate_json` answers one ready object."""

    parsed = object()

    @classmethod
    def model_validate_json(cls, text):
        return cls.parsed


# ---------------------------------------------------------------- cloud actions

CREDENTIALS = b"gAAAAABm-in-process-credential-token-0123456789abcdef"


def in_process(action_class, response, log=None, fail=None):
    """An action over an in-process transport: fixed credential bytes, a canned response, no I/O.
    With `log`, both transport calls are logged (the payload as its items, in order)."""

    if log is None:
        def _credentials_data(self):
            return CREDENTIALS

        def execute_transaction(self, command, payload):
            return response
    else:
        def _credentials_data(self):
            log(("_credentials_data",))
            if fail == "credentials":
                raise RuntimeError("no credentials")
            return CREDENTIALS

        def execute_transaction(self, command, payload):
            log(("execute_transaction", command, list(payload.items())))
            if fail == "transport":
                raise ConnectionError(f"cloud command {command!r} failed")
            return response

    cls = type(f"InProcess{action_class.__name__}", (action_class,),
               {"_credentials_data": _credentials_data, "execute_transaction": execute_transaction})
    return cls()


# ---------------------------------------------------------------- fakes without Python frames
#
# For the scenarios over many entries, where even a fake's own Python frame
# would weigh as much as the module's work: every test and join is a C-level
# callable (a bound method of a builtin), so a call costs the module the same
# on every side and adds next to nothing.

ALWAYS, NEVER = True.__bool__, False.__bool__


class Entry:
    """A directory entry of a listing: `is_file()` answers at C level; `stem` and `suffix` are plain attributes."""

    def __init__(self, name, is_file=True):
        self.name = name
        dot = name.rfind(".")
        self.stem, self.suffix = (name[:dot], name[dot:]) if 0 < dot < len(name) - 1 else (name, "")
        self.is_file = ALWAYS if is_file else NEVER


class Node(dict):
    """A path of an in-memory tree: `node / name` is a dict lookup of the child; `exists()`, `is_dir()`,
    `iterdir()` and `read_text(encoding)` are C-level callables set per node."""

    __truediv__ = dict.__getitem__

    def __init__(self, exists=True, is_dir=False, entries=None, text=None, **children):
        super().__init__(children)
        self.exists = ALWAYS if exists else NEVER
        self.is_dir = ALWAYS if is_dir else NEVER
        if entries is not None:
            self.iterdir = list(entries).__iter__
        if text is not None:
            self.read_text = {"utf-8": text}.__getitem__


def importing_manager_class(models_dir, imported):
    """`ClassManager` over `models_dir` whose `import_class` only records the class (a dict store, at C level)."""

    class ImportFaked:
        def __init__(self):
            self.models_dir = models_dir
            self.import_class = imported.__setitem__

    return ImportFaked
