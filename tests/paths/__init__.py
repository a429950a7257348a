"""Every public path of the compiled modules, one row each, failing paths included.

Two runs read this table: the allocation test of the suite (test_leaks.py: a
path run ``runs`` times must leave the allocated blocks flat) and the
reference-count run on a debug interpreter (refcount/run.py: run K and 4K
times, ``scale * K`` for a slow path, neither the reference total nor the
blocks may grow).

A row is a module, a name and a maker: ``make(w)`` does the setup in the
`World` ``w`` (outside the measured loop) and returns the callable that runs
the path once.  A path marked ``raises`` must fail with that error; the error
is part of the path.  A path marked ``foreign`` goes through an extension
built for the release interpreter (pydantic-core, black), whose reference
counting the debug interpreter cannot see: the reference-count run judges it
by allocated blocks, then runs it again in the fake world (``w.fake``), where
``FAKES`` replaces those collaborators of its module with small pure-Python
ones, and judges it by references too.  A module joins by adding its rows
(and its fakes) in a module of this package.
"""

from __future__ import annotations

import importlib
import json
import sys
from dataclasses import dataclass
from pathlib import Path
from types import SimpleNamespace
from typing import Callable

FAST = 100_000  # allocation-test runs of a path that stays in memory
IO = 10_000  # ... of one that lists or reads real files


@dataclass(frozen=True)
class Row:
    module: str
    name: str
    make: Callable
    raises: type | tuple | None = None
    foreign: bool = False
    runs: int = FAST  # allocation-test runs
    scale: float = 1.0  # the reference-count run runs a slow path (a formatter run, a file written) scale * K times
    warmup: int = 0  # warm-up runs at least, where the host's caches need more than a run's default to settle

    @property
    def id(self):
        return f"{self.module.rsplit('.', 1)[-1]}-{self.name}"


ROWS: list[Row] = []


def path(module, **options):
    """A row of `module` whose maker is the decorated function, named after it."""

    def add(make):
        ROWS.append(Row(module, make.__name__, make, **options))
        return make

    return add


def rows(module, *cases):
    """Rows of `module`: `(name, make)` or `(name, make, options)`."""
    for name, make, *options in cases:
        ROWS.append(Row(module, name, make, **(options[0] if options else {})))


def calls(module, *cases):
    """Rows of `module` whose paths need no setup: `(name, run)` or `(name, run, options)`."""
    rows(module, *[(name, lambda w, run=run: run, *options) for name, run, *options in cases])


def expecting(run, raises):
    """The path as run in the loop: an expected error is part of it, and it must occur."""
    if raises is None:
        return run
    try:
        run()
    except raises:
        pass
    else:
        raise AssertionError(f"the path no longer raises {raises}")

    def failing():
        try:
            run()
        except raises:
            pass

    return failing


MISSING = object()


class World:
    """What a path is set up with: a scratch directory of its own, and the real
    collaborators or (``fake``) the fakes of its module.  Whatever the setup
    changes through it (module globals, class attributes, the host's settings,
    sys.path and the modules imported from there) is put back when the path is
    done."""

    def __init__(self, module, tmp, fake=False):
        self.module, self.tmp, self.fake = module, Path(tmp), fake
        self._undo = []

    def __enter__(self):
        from vaskor.configs.main import settings

        saved = dict(vars(settings))
        self.later(lambda: (vars(settings).clear(), vars(settings).update(saved)))
        if self.fake:
            module = importlib.import_module(self.module)
            for target, make in FAKES.get(self.module, {}).items():
                owner, _, attr = target.rpartition(".")
                self.setattr(getattr(module, owner) if owner else module, attr, make(self))
        return self

    def __exit__(self, *exc):
        while self._undo:
            self._undo.pop()()

    def later(self, undo):
        self._undo.append(undo)

    def setattr(self, owner, name, value):
        old = owner.__dict__.get(name, MISSING) if isinstance(owner, type) else getattr(owner, name, MISSING)
        setattr(owner, name, value)
        self.later(lambda: delattr(owner, name) if old is MISSING else setattr(owner, name, old))

    def site(self, files, namespaces=()):
        """A folder on sys.path holding `files` (relative name: text) and namespace packages (empty
        folders); what is imported from it is forgotten when the path is done."""
        site = self.tmp / "site"
        write_tree(site, files)
        for name in namespaces:
            (site / name).mkdir()
        tops = {Path(name).parts[0] for name in files} | set(namespaces)
        sys.path.insert(0, str(site))
        importlib.invalidate_caches()

        def forget():
            sys.path.remove(str(site))
            for name in [n for n in sys.modules if n.split(".")[0] in tops]:
                del sys.modules[name]

        self.later(forget)
        return site

    def schema(self, **fields):
        from vaskor_utils.models.data_models.schema import ObjectSchema

        return FakeSchema(**fields) if self.fake else ObjectSchema(**fields)

    def address(self, **fields):
        from vaskor_utils.models.data_models.address import Address

        return FakeModel(**fields) if self.fake else Address(**fields)


def write_tree(root, files):
    """Files under `root` (relative name: text), their folders made as needed."""
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return root


# ---------------------------------------------------------------- fakes of the release-built collaborators


class FakeModel:
    """Keyword fields, copies and dumps, like the schema library's models."""

    def __init__(self, **fields):
        if "invalid" in fields:
            raise ValueError("invalid field")
        self.__dict__.update(fields)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return None

    def model_copy(self, update=None, deep=False):
        copy = type(self)(**self.__dict__)
        copy.__dict__.update(update or {})
        return copy

    def model_dump(self):
        return dict(self.__dict__)

    def model_dump_json(self, **options):
        return json.dumps(self.__dict__, default=lambda o: o.__dict__)

    @classmethod
    def model_validate_json(cls, text):
        return cls(**json.loads(text))


class FakeSchema(FakeModel):
    """A class schema: its name is required and is a text."""

    def __init__(self, **fields):
        if not isinstance(fields.get("name"), str):
            raise ValueError("name: a text is required")
        super().__init__(**fields)


class FakeTransactions:
    transaction_object = SimpleNamespace(address=FakeModel(class_name="Transaction", object_id="t"))
    transaction_id = "t"

    def get_root_transaction_id(self):
        return "t"


class FakeSchemasManager:
    """Reads the schema files of a folder as the host's manager does, into fake schemas."""

    @staticmethod
    def load_schemas_from_path(path):
        return [FakeSchema.model_validate_json(file.read_text()) for file in sorted(Path(path).glob("*.json"))]


def fake_format_str(content, mode):
    """The formatter's answer without formatting: the text itself, refused where it does not parse."""
    try:
        compile(content, "<migration>", "exec")
    except SyntaxError as error:
        raise ValueError(f"Cannot parse: {error}") from None
    return content


FAKE_BLACK = SimpleNamespace(
    format_str=fake_format_str,
    FileMode=lambda **options: options,
    TargetVersion=SimpleNamespace(PY310="py310"),
)

# module: {global or "Class.attribute": maker of its fake, given the world}
FAKES = {
    "vaskor.migration.migrations": {"ObjectSchema": lambda w: FakeSchema},
    "vaskor.migration.plindar": {"BuildSchemasManager": lambda w: FakeSchemasManager},
    "vaskor.migration.orvenin": {"black": lambda w: FAKE_BLACK},
    "vaskor.migration.quarnel": {
        "Address": lambda w: FakeModel,
        "Metadata": lambda w: FakeModel,
        "Reference": lambda w: FakeModel,
        "ReferenceData": lambda w: FakeModel,
        "VaskorTransactionManager": lambda w: FakeTransactions,
        "FileMigrationStore.migration_address": lambda w: FakeModel(class_name="Migration", class_version=None),
    },
}

# Each module adds its rows (and the fakes of its collaborators).
from paths import core, loaders, writer, store, mixins, actions  # noqa: E402,F401
