"""Checks that the reference modules behave as ours on a set of calls, so that
the timings compare like with like.

Each check runs the same calls on the three sides (plain reference, Cython-
compiled reference, ours) and compares what a host sees: values returned
(records compared field by field, schema objects by their dump), calls made on
recording fakes, files written, and the type and text of errors raised.
Binding errors and unpacking errors are compared between the compiled
reference and ours only: plain Python reports those with the interpreter's
own texts.

    python3 bench/check_reference.py [-v]
"""

from __future__ import annotations

import dataclasses
import enum
import sys
import tempfile
import types
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from harness import SIDES, Side, prepare_imports  # noqa: E402

CHECKS = []
SCRATCH = None  # a temporary directory shared by the sides during a run


def check(compiled_only=False):
    def register(fn):
        CHECKS.append((fn, compiled_only))
        return fn

    return register


def norm(value):
    """What a host can compare across sides (each side has its own record classes)."""
    if isinstance(value, enum.Enum):
        return (type(value).__name__, value.value)
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        return (type(value).__name__, tuple(norm(getattr(value, f.name)) for f in dataclasses.fields(value)))
    if hasattr(value, "model_dump") and not isinstance(value, type):
        return (type(value).__name__, norm(value.model_dump()))
    if isinstance(value, (list, tuple)):
        return type(value)(norm(v) for v in value)
    if isinstance(value, dict):
        return {norm(k): norm(v) for k, v in value.items()}
    if isinstance(value, types.SimpleNamespace):
        return norm(vars(value))
    return value


def outcome(fn, *args, **kwargs):
    try:
        return ("ok", norm(fn(*args, **kwargs)))
    except Exception as exc:  # noqa: BLE001 - the error is the outcome
        cause = exc.__cause__
        return ("raise", type(exc).__name__, str(exc), type(cause).__name__ if cause else None)


class Log:
    """A recording fake: every method call is logged as (name, args, kwargs)."""

    def __init__(self, log=None, attrs=None, **answers):
        self.__dict__["log"] = log if log is not None else []
        self.__dict__["answers"] = answers
        self.__dict__.update(attrs or {})

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def method(*args, **kwargs):
            self.log.append((name, norm(args), norm(kwargs)))
            answer = self.answers.get(name)
            return answer(*args, **kwargs) if callable(answer) else answer

        return method


# ---------------------------------------------------------------- bemrith


@check()
def records(side: Side):
    b = side.load("migration.bemrith")
    p = Path("/x/0000_init.py")
    out = [
        outcome(lambda: b.MigrationFile(p, b.ModuleTypes.APP, 0).is_initial),
        outcome(lambda: b.MigrationFile(p, b.ModuleTypes.APP, 1).is_initial),
        outcome(lambda: b.MigrationFile(p, b.ModuleTypes.APP, "0").is_initial),
        outcome(lambda: b.MigrationFile(path=p, type=b.ModuleTypes.CORE, number=3, module="m")),
        outcome(lambda: b.ModuleTypes("CONTRIB") is b.ModuleTypes.CONTRIB),
        outcome(lambda: b.MigrationDirection("FORWARD")),
        outcome(lambda: b.CheckClassResult(b.Action.NO_ACTION)),
        outcome(lambda: b.CheckClassResult()),
        outcome(lambda: setattr(b.MigrationFile(p, b.ModuleTypes.APP, 0), "is_initial", True)),
        outcome(lambda: b.MigrateOperation(b.OperationTypes.CREATE_CLASS, "A", None)),
        outcome(lambda: b.MigrationFile.__annotations__),
    ]
    return out


# ---------------------------------------------------------------- migrations


def _ops(side):
    m = side.load("migration.migrations")
    from vaskor_utils.models.enums import SchemaTypes

    schema = {"name": "Book", "meta_class": "Object"}
    return m, [
        m.CreateClass("Book", schema, SchemaTypes.USER),
        m.UpdateClass("Book", {"name": "Book"}, schema, SchemaTypes.CORE),
        m.DeleteClass(class_name="Book", old_schema=schema, schema_type=SchemaTypes.USER),
    ]


@check()
def operations_run(side: Side):
    m, ops = _ops(side)
    log = []
    executor = Log(log, {"schemas": "REGISTRY"})
    for op in ops:
        op.forward(executor)
        op.backward(executor)
        op.forward_schema(executor)
    seen = []
    data = m.MigrateData(lambda s: seen.append(("f", s)), lambda s: seen.append(("b", s)))
    data.forward(executor)
    data.backward(executor)
    data.forward_schema(None)
    return [log, seen, [(op.forward_args, op.backward_args) for op in ops], outcome(m.MigrateData.noop, None)]


class SubStr(str):
    pass


class SubDict(dict):
    pass


@check()
def operations_errors(side: Side):
    m = side.load("migration.migrations")
    from vaskor_utils.models.enums import SchemaTypes

    return [
        outcome(m.CreateClass, 1, {}, SchemaTypes.USER),
        outcome(m.CreateClass, SubStr("A"), {"name": "A"}, SchemaTypes.USER),
        outcome(m.CreateClass, "A", SubDict(name="A"), SchemaTypes.USER),
        outcome(m.UpdateClass, "A", None, None, SchemaTypes.USER),
        outcome(m.UpdateClass, "A", {"name": "A"}, [], SchemaTypes.USER),
        outcome(m.DeleteClass, "A", None, SchemaTypes.USER),
        outcome(m.CreateClass, "A", {"name": 1}, SchemaTypes.USER),
        outcome(m.Operation),
        outcome(lambda: m.Migration().operations),
        outcome(lambda: m.MigrateData(None, None).forward(types.SimpleNamespace(schemas=1))),
        outcome(lambda: m.CreateClass("A", {"name": "A"}, 1).forward(object())),
    ]


@check(compiled_only=True)
def operations_binding(side: Side):
    m = side.load("migration.migrations")
    op = m.DeleteClass("A", {"name": "A"}, None)
    return [
        outcome(m.CreateClass),
        outcome(m.CreateClass, "A", {}, None, 4),
        outcome(m.CreateClass, "A", {}, schema_typ=None),
        outcome(m.CreateClass, "A", {}, None, class_name="B"),
        outcome(op.forward),
        outcome(op.forward, 1, 2),
        outcome(m.MigrateData.noop),
    ]


# ---------------------------------------------------------------- drovane


def _executor(side, stored=None, **kw):
    d = side.load("migration.executors.drovane")
    log = []
    stored = stored or {}

    class Query:
        def __init__(self, lookups=None):
            self.lookups = lookups

        def using(self, alias):
            log.append(("using", alias))
            return Query()

        def filter(self, **lookups):
            log.append(("filter", norm(lookups)))
            return Query(lookups)

        def execute(self):
            versions = stored.get(self.lookups["_address__object_id"], [])
            return [types.SimpleNamespace(get_metadata=lambda v=v: types.SimpleNamespace(
                address=types.SimpleNamespace(object_version=v))) for v in versions]

    registry = Log(log, get_model=lambda name: types.SimpleNamespace(objects=Query()))
    return d.StateMigrationExecutor(registry, **kw), registry, log


@check()
def executor_runs(side: Side):
    from vaskor_utils.models.data_models.enums import BaseClasses
    from vaskor_utils.models.data_models.schema import ObjectSchema
    from vaskor_utils.models.enums import SchemaTypes

    exe, registry, log = _executor(side, {"Book": ["v1", "v2"], "Tag": ["t"]})
    book = ObjectSchema(name="Book", meta_class="Object")
    exe.create_class(None, "File", book, SchemaTypes.TYPE)
    exe.create_class(None, BaseClasses.OBJECT.value, ObjectSchema(name="Object"), SchemaTypes.TYPE)
    exe.create_class(None, "Book", book, SchemaTypes.USER)
    exe.update_class(None, "Tag", ObjectSchema(name="Tag"), SchemaTypes.CORE)
    other = Log(log)
    exe.delete_class(other, "Gone", SchemaTypes.USER)
    exe.flush_buffer()
    exe.do_fetch_latest_version = False
    exe.flush_buffer()
    exe._buffer.append(("x", 1))
    short = outcome(exe.flush_buffer)
    return {"all": [log, norm(exe._buffer[:-1]), short[:2]], "compiled": short}


@check()
def executor_errors(side: Side):
    from vaskor_utils.models.enums import SchemaTypes

    exe, registry, log = _executor(side)
    return [
        outcome(exe.create_class, None, 1, None, SchemaTypes.USER),
        outcome(exe.update_class, None, SubStr("A"), None, SchemaTypes.USER),
        outcome(exe.delete_class, None, None, SchemaTypes.USER),
        outcome(exe.delete_class, None, "A", SchemaTypes.USER),
        log,
    ]


@check(compiled_only=True)
def executor_binding(side: Side):
    d = side.load("migration.executors.drovane")
    exe = d.StateMigrationExecutor(None)
    return {
        "compiled": [
            outcome(d.StateMigrationExecutor, None, True),
            outcome(d.StateMigrationExecutor),
            outcome(exe.create_class, None, "A"),
        ],
        # A method without parameters besides self: ours says "takes no
        # arguments", Cython 3.0 "takes exactly 1 positional argument".
        "known": [outcome(exe.flush_buffer, 1), outcome(exe.flush_buffer, x=1)],
    }


# ---------------------------------------------------------------- soldane


def _migration_dir(root: Path) -> Path:
    d = root / "migrations"
    d.mkdir()
    for name in ("0002_b.py", "0000_init.py", "0001_a.py", "0001_b.py", "7.py", "0004_x.PY", "notes.txt", "0006_z.txt"):
        (d / name).write_text("")
    (d / "0005_y.py").mkdir()
    return d


@check()
def loader(side: Side):
    s = side.load("migration.soldane")
    b = side.load("migration.bemrith")
    with tempfile.TemporaryDirectory(dir=SCRATCH) as tmp:
        d = _migration_dir(Path(tmp))
        loader = s.MigrationsLoader(d, b.ModuleTypes.CONTRIB, "mod")
        records = [(r.path.name, r.type, r.number, r.module, r.applied_at, r.stored_address) for r in loader]
        empty = s.MigrationsLoader(Path(tmp) / "missing", b.ModuleTypes.APP)
        (d / "__init__.py").write_text("")
        bad = outcome(s.MigrationsLoader, d, b.ModuleTypes.APP)
        records = sorted(norm(records), key=lambda r: (r[2], r[0]))
        late = s.MigrationsLoader(Path(tmp) / "missing", b.ModuleTypes.APP)
        late._migrations_files = [b.MigrationFile(d, b.ModuleTypes.APP, "3")]
        return [
            records,
            [r.number for r in loader],
            loader.has_initial_migration,
            loader.last_migration_number,
            empty.has_initial_migration,
            empty.last_migration_number,
            list(empty),
            bad,
            outcome(s.MigrationsLoader, 1, b.ModuleTypes.APP),
            outcome(lambda: late.last_migration_number),
        ]


# ---------------------------------------------------------------- plindar


def _fake_plindar(side, enrich_result=None):
    p = side.load("migration.plindar")
    log = []
    saved = p.BuildSchemasManager

    class Manager:
        @staticmethod
        def load_schemas_from_path(path):
            log.append(("load", str(path)))
            return (f"{Path(path).name}-{i}" for i in range(2))

    def enrich(self, **kw):
        log.append(("enrich", list(kw)))
        if enrich_result is not None:
            return enrich_result
        return kw["type_schemas"], kw["core_schemas"], kw["contrib_schemas"], kw["user_schemas"]

    p.BuildSchemasManager = Manager
    cls = type("Loader", (p.JsonClassSchemaLoader,), {"enrich_configs": enrich})
    return p, saved, cls, log


@check()
def schema_loader(side: Side):
    from vaskor.configs.main import settings

    b = side.load("migration.bemrith")
    p, saved, cls, log = _fake_plindar(side)
    contribs = settings.CONTRIBS
    settings.CONTRIBS = ["json.decoder.JSONDecoder"]
    try:
        items = list(cls(Path("/app/schemas"), b.ModuleTypes.CORE).iter_app_schemas())
        gen = cls(Path("/app/schemas")).iter_app_schemas()
        untouched = list(log)
        default = list(gen)
        settings.CONTRIBS = ["nodot"]
        nodot = outcome(lambda: list(cls(Path("/a")).iter_app_schemas()))
    finally:
        p.BuildSchemasManager = saved
        settings.CONTRIBS = contribs
    return {"all": [items, default, log, untouched, nodot[:2]], "compiled": nodot}


@check()
def schema_loader_results(side: Side):
    out = []
    for result in [(1, 2, 3, "text"), (1, 2, 3, None), (1, 2, 3, [])]:
        p, saved, cls, log = _fake_plindar(side, result)
        try:
            out.append(outcome(lambda: list(cls(Path("/a")).iter_app_schemas())))
        finally:
            p.BuildSchemasManager = saved
    return out


@check(compiled_only=True)
def schema_loader_unpack(side: Side):
    out = []
    for result in [(1, 2, 3), (1, 2, 3, [], 5), iter([1])]:
        p, saved, cls, log = _fake_plindar(side, result)
        try:
            out.append(outcome(lambda: list(cls(Path("/a")).iter_app_schemas())))
        finally:
            p.BuildSchemasManager = saved
    return out


# ---------------------------------------------------------------- orvenin


def writer_operations(side):
    b = side.load("migration.bemrith")
    from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
    from vaskor_utils.models.enums import SchemaTypes

    old = ObjectSchema(name="Book", meta_class="Object", description="It's a book",
                       properties={"title": PropertyData(type="string", required=True)})
    new = old.model_copy(update={"description": 'A "book"'})
    T = b.OperationTypes
    return [
        b.MigrateOperation(T.CREATE_CLASS, "Book", SchemaTypes.USER, None, new),
        b.MigrateOperation(T.UPDATE_CLASS, "Book", SchemaTypes.CORE, old, new),
        b.MigrateOperation(T.DELETE_CLASS, "Book", SchemaTypes.USER, old, None),
        b.MigrateOperation(T.DELETE_CLASS, 'Odd "name"\\\n\x00é\u200b', SchemaTypes.CONTRIB),
    ]


@check()
def writer(side: Side):
    o = side.load("migration.orvenin")
    W = o.FileMigrationWriter
    ops = writer_operations(side)
    with tempfile.TemporaryDirectory() as tmp:
        W.write(Path(tmp) / "a" / "b" / "0001_x.py", ops[:3])
        W.write_data_migration(Path(tmp) / "c" / "0002_d.py")
        written = [(Path(tmp) / "a" / "b" / "0001_x.py").read_text(), (Path(tmp) / "c" / "0002_d.py").read_text()]
        missing = outcome(W.write, Path(tmp) / "e" / "f.py", (1,))
        made = (Path(tmp) / "e").exists()
    return [
        [W.render_operation(op) for op in ops],
        W.render(ops),
        W.render([]),
        written,
        missing,
        made,
        outcome(W.render, None),
        outcome(W.reformat, SubStr("x = 1\n")),
        outcome(W.reformat, "x = (\n"),
        outcome(W.render_operation, types.SimpleNamespace(type="nope")),
        outcome(W().render, [ops[3]]),
        sorted(norm(W.operation_name_map).items()),
        Path(W.template_path).name,
    ]


# ---------------------------------------------------------------- quarnel


class FakeResult:
    def __init__(self, success=True, data=None, message=None, exception=None):
        self.success, self.data, self.message, self.exception = success, data, message, exception


def store_with(side, manager):
    q = side.load("migration.quarnel")
    store = q.FileMigrationStore()
    store._operation_manager = manager
    return q, store


def rows():
    address = {"class_name": "Migration", "class_version": "latest", "object_id": "o1", "object_version": "v1"}
    return [
        types.SimpleNamespace(data={"number": 1, "migration_name": "0001_a.py", "module_type": "APP",
                                    "module_name": None, "applied_at": 1.5, "_metadata": {"address": address}}),
        types.SimpleNamespace(data={"number": 2, "migration_name": "0002_b.py", "module_type": "CONTRIB",
                                    "module_name": "json", "applied_at": None, "_metadata": {"address": address}}),
    ]


def strip_ids(value):
    """Identifiers are new at every call: keep only where they are."""
    if isinstance(value, dict):
        return {k: ("<id>" if k in ("object_id", "object_version", "id", "_pk", "root_id", "transaction_id",
                                    "root_transaction_id", "primary_partition_key")
                        and isinstance(v, str) and len(v) > 8 else strip_ids(v))
                for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(strip_ids(v) for v in value)
    return value


@check()
def store(side: Side):
    b = side.load("migration.bemrith")
    log = []
    manager = Log(log, query_lakehouse=FakeResult(data=rows()), perform_data_command_lakehouse=FakeResult())
    q, store = store_with(side, manager)
    fetched = store.fetch_migrations()
    m = b.MigrationFile(Path("/x/0003_c.py"), b.ModuleTypes.APP, 3, applied_at=2.0)
    store.save_migration(m)
    store.delete_migration(fetched[0])
    store.delete_migration(m)
    data = store._build_migration_data(m)
    address, metadata = store._build_migration_metadata(m, object_id="given")
    failing = Log([], query_lakehouse=FakeResult(False, message="boom", exception=RuntimeError("x")),
                  perform_data_command_lakehouse=FakeResult(False, message=None, exception=None))
    _, bad = store_with(side, failing)
    return [
        norm(fetched),
        strip_ids(log),
        data,
        (norm(address), strip_ids(metadata)),
        outcome(bad.fetch_migrations),
        outcome(bad.save_migration, m),
        outcome(store._save_historical_data, address, SubDict(), {}),
        outcome(store._save_historical_data, address, {}, None),
    ]


# ---------------------------------------------------------------- running


def _parts(result, compiled_only):
    if not isinstance(result, dict):
        result = {"compiled" if compiled_only else "all": result}
    return result


def run(verbose=True) -> int:
    """Run every check; print the differences; return the number of failed checks."""
    global SCRATCH
    prepare_imports()
    failures = 0
    with tempfile.TemporaryDirectory() as SCRATCH:
        for fn, compiled_only in CHECKS:
            got = {}
            for key in SIDES:
                if compiled_only and key == "plain":
                    continue
                try:
                    got[key] = _parts(norm(fn(Side(key))), compiled_only)
                except Exception as exc:  # noqa: BLE001
                    got[key] = {"all": ("check crashed", type(exc).__name__, str(exc))}
            diffs = []
            for part, sides in (("all", SIDES), ("compiled", SIDES[1:]), ("known", SIDES[1:])):
                values = {k: got[k].get(part) for k in sides if k in got}
                if any(v != values["ours"] for v in values.values()):
                    diffs.append((part, values))
            failed = any(part != "known" for part, _ in diffs)
            failures += failed
            if verbose or failed:
                print(f"{'DIFF' if failed else 'ok  '} {fn.__name__}")
            for part, values in diffs:
                if part == "known" and not verbose:
                    continue
                print(f"  {'known difference' if part == 'known' else 'differs'} ({part}):")
                for key, value in values.items():
                    print(f"    {key}: {value!r}"[:3000])
    return failures


if __name__ == "__main__":
    sys.exit(1 if run(verbose=True) else 0)
