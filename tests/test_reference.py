"""The benchmark's references behave as our modules, so that its timings
compare like with like.

A reference is the plain-Python modules of bench/reference, or the same files
compiled by Cython where the benchmark has built them (bench/.build; without a
current build those cases are skipped, saying so).

Each check makes the same calls on a reference and on ours and compares what a
host sees: values returned (records field by field, schema objects by their
dump), calls made on recording fakes, files written, and the type and text of
errors raised. A check's result comes in parts, each compared by its own rule
(`RULES`): plain Python words binding errors, unpacking errors and `**` of a
value that is not a mapping in the interpreter's own texts, so against plain
Python those parts are compared without the texts of the errors.

Then every scenario of every bench table runs once on a reference and on ours,
each side on its own namespace, and must end alike.
"""

from __future__ import annotations

import dataclasses
import enum
import sys
import tempfile
import types
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bench"))

import run_all  # noqa: E402
import setup_reference  # noqa: E402
from harness import Side  # noqa: E402
from paths.store import Result  # noqa: E402
from recording import Recorder  # noqa: E402
from test_drovane import make_world  # noqa: E402

CYTHON_BUILT = setup_reference.importable()


def exactly(value):
    return value


def without_texts(value):
    """The outcome with the texts of its errors left out."""
    if isinstance(value, tuple) and len(value) == 4 and value[0] == "raise":
        return value[:2] + value[3:]
    if isinstance(value, (list, tuple)):
        return type(value)(without_texts(v) for v in value)
    if isinstance(value, dict):
        return {k: without_texts(v) for k, v in value.items()}
    return value


# part of a check's result: what of it plain Python's and the Cython build's must share with ours (None: not compared)
RULES = {
    "all": {"plain": exactly, "cython": exactly},
    "compiled": {"plain": without_texts, "cython": exactly},
    # plain Python refuses `**` of key-value pairs; compiled code hands the value to dict()
    "cython": {"plain": None, "cython": exactly},
    # all three word these differently
    "types": {"plain": without_texts, "cython": without_texts},
}

CHECKS = []


def check(part="all"):
    """Register a check of `part`; a check whose result is a dict gives its parts itself."""

    def register(fn):
        CHECKS.append(pytest.param(fn, part, id=fn.__name__))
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
    executor = Recorder(log, schemas="REGISTRY")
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


@check("compiled")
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
    registry, log = make_world(stored)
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
    other = Recorder(log)
    exe.delete_class(other, "Gone", SchemaTypes.USER)
    exe.flush_buffer()
    exe.do_fetch_latest_version = False
    exe.flush_buffer()
    exe._buffer.append(("x", 1))
    return {"all": [log, norm(exe._buffer[:-1])], "compiled": outcome(exe.flush_buffer)}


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


@check()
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
        "types": [outcome(exe.flush_buffer, 1), outcome(exe.flush_buffer, x=1)],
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
    with tempfile.TemporaryDirectory() as tmp:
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
    return {"all": [items, default, log, untouched], "compiled": nodot}


def _schemas_enriched_into(side, results):
    """What iterating a loader gives, for each of `results` of its enrichment."""
    out = []
    for result in results:
        p, saved, cls, log = _fake_plindar(side, result)
        try:
            out.append(outcome(lambda: list(cls(Path("/a")).iter_app_schemas())))
        finally:
            p.BuildSchemasManager = saved
    return out


@check()
def schema_loader_results(side: Side):
    return _schemas_enriched_into(side, [(1, 2, 3, "text"), (1, 2, 3, None), (1, 2, 3, [])])


@check("compiled")
def schema_loader_unpack(side: Side):
    return _schemas_enriched_into(side, [(1, 2, 3), (1, 2, 3, [], 5), iter([1])])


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
    manager = Recorder(log, {"query_lakehouse": Result(data=rows()), "perform_data_command_lakehouse": Result()})
    q, store = store_with(side, manager)
    fetched = store.fetch_migrations()
    m = b.MigrationFile(Path("/x/0003_c.py"), b.ModuleTypes.APP, 3, applied_at=2.0)
    store.save_migration(m)
    store.delete_migration(fetched[0])
    store.delete_migration(m)
    data = store._build_migration_data(m)
    address, metadata = store._build_migration_metadata(m, object_id="given")
    failing = Recorder(returns={"query_lakehouse": Result(False, message="boom", exception=RuntimeError("x")),
                                "perform_data_command_lakehouse": Result(False, message=None, exception=None)})
    _, bad = store_with(side, failing)
    return [
        norm(fetched),
        strip_ids(norm(log)),
        data,
        (norm(address), strip_ids(metadata)),
        outcome(bad.fetch_migrations),
        outcome(bad.save_migration, m),
        outcome(store._save_historical_data, address, SubDict(), {}),
        outcome(store._save_historical_data, address, {}, None),
    ]


# ---------------------------------------------------------------- mixins.ferrowin


def _ferrowin(side, manager):
    import bench_mixins

    f = side.load("mixins.ferrowin")
    bench_mixins.bind(f, HistoricalSchemaVersionManager=manager)
    return f, bench_mixins.restore


@check()
def class_versions(side: Side):
    import fakes

    calls = []
    f, restore = _ferrowin(side, fakes.version_manager_class(calls.append))
    try:
        Mixin = f.ClassVersionsMixin
        host = type("Host", (Mixin,), {})()
        out = [outcome(Mixin.register_internal_classes), outcome(host.register_internal_classes)]
        f.HistoricalSchemaVersionManager = fakes.version_manager_class(calls.append, fail_on="Metadata")
        out.append(outcome(Mixin.register_internal_classes))
        return [out, calls]
    finally:
        restore()


@check("compiled")
def class_versions_binding(side: Side):
    import fakes

    calls = []
    f, restore = _ferrowin(side, fakes.version_manager_class(calls.append))
    try:
        M = f.ClassVersionsMixin
        return [outcome(M.register_internal_classes, 1), outcome(M.register_internal_classes, x=1), calls]
    finally:
        restore()


# ---------------------------------------------------------------- mixins.tesmor


@check()
def reimport_models(side: Side):
    import bench_mixins
    import fakes

    t = side.load("mixins.tesmor")
    world = bench_mixins.generated_world(6, trace=True)
    bench_mixins.bind(t, ClassManager=fakes.class_manager_class(world.path("/build/models"), world.log))
    try:
        out = [outcome(t.BuildMixin._reimport_models)]
        failing = bench_mixins.failing_import_manager(world.path("/build/models"))
        t.ClassManager = failing
        out.append(outcome(t.BuildMixin._reimport_models))
        with tempfile.TemporaryDirectory() as tmp:
            models = Path(tmp)
            (models / "user").mkdir()
            for name in ("book_author.py", "__init__.py", "OLD.PY", "notes.txt"):
                (models / "user" / name).write_text("")
            (models / "user" / "pkg.py").mkdir()
            t.ClassManager = fakes.class_manager_class(models, world.log)
            out.append(outcome(t.BuildMixin._reimport_models))
        return [out, world.calls]
    finally:
        bench_mixins.restore()


@check("compiled")
def reimport_models_binding(side: Side):
    t = side.load("mixins.tesmor")
    return [outcome(t.BuildMixin._reimport_models, 1), outcome(t.BuildMixin._reimport_models, x=1)]


class SubList(list):
    pass


@check()
def fixtures_loader(side: Side):
    import bench_mixins
    import fakes

    t = side.load("mixins.tesmor")
    world, dirs = bench_mixins.models_world(12, trace=True)
    bench_mixins.bind(t, ObjectSchema=fakes.FakeObjectSchema)
    try:
        loader = t.CliMultiFixturesLoader(dirs)
        faked = [loader.models_with_fixtures, world.calls]
    finally:
        bench_mixins.restore()
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        schema = '{"name": "Book", "properties": {"title": {"type": "string"}}}'
        (root / "plain.txt").write_text("")
        (root / "no_fixtures").mkdir()
        (root / "no_fixtures" / "model.json").write_text(schema)
        (root / "flat").mkdir()
        (root / "flat" / "model.json").write_text(schema)
        (root / "flat" / "fixtures").write_text("")
        (root / "no_schema" / "fixtures").mkdir(parents=True)
        (root / "book" / "fixtures").mkdir(parents=True)
        (root / "book" / "model.json").write_text(schema)
        (root / "bad" / "fixtures").mkdir(parents=True)
        (root / "bad" / "model.json").write_text("{")
        real = t.CliMultiFixturesLoader([root / "missing", root / "book"])
        on_disk = [
            [(p.name, s) for p, s in real.models_with_fixtures],
            len(t.CliMultiFixturesLoader([]).models_with_fixtures),
            # the directory listing meets "bad", whose schema does not parse: the error type only,
            # the text being the host parser's
            outcome(t.CliMultiFixturesLoader, [root])[:2],
        ]
    errors = [outcome(t.CliMultiFixturesLoader, tuple(dirs)), outcome(t.CliMultiFixturesLoader, None),
              outcome(t.CliMultiFixturesLoader, SubList())]
    return [faked, on_disk, errors]


@check("compiled")
def fixtures_loader_binding(side: Side):
    t = side.load("mixins.tesmor")
    return [outcome(t.CliMultiFixturesLoader), outcome(t.CliMultiFixturesLoader, [], [])]


def _steps(side):
    import bench_mixins

    t = side.load("mixins.tesmor")
    world, app, globals_ = bench_mixins.build_world(trace=True)
    bench_mixins.bind(t, **globals_)
    reimported = []
    host = type("Host", (t.BuildMixin,), {"_reimport_models": staticmethod(lambda: reimported.append(1))})
    return t, world, app, globals_["settings"], host, reimported, bench_mixins.restore


@check()
def build_steps(side: Side):
    t, world, app, settings, Host, reimported, restore = _steps(side)
    try:
        out = [
            outcome(Host.build_models, world.path("/app/schemas")),
            outcome(Host.build_transactions, app),
            outcome(Host.build_static_files, app),
            outcome(Host.build_migrations, app),
            outcome(Host.build_migrations, world.path("/elsewhere")),
            outcome(Host.build_fixtures, app),
        ]
        settings.static_root_path = world.path("/build/fresh-static")
        out.append(outcome(Host.build_static_files, app))
        settings.CONTRIBS = ["json.decoder.JSONDecoder", "email.message.Message"]
        out.append(outcome(Host.build_models, world.path("/app/schemas")))
        out.append(outcome(Host().build_fixtures, app))
        t.shutil = type(t.shutil)(world, fail="copytree")
        out.append(outcome(Host.build_migrations, app))
        out.append(outcome(Host.build_transactions, app))
        return [out, world.calls, len(reimported)]
    finally:
        restore()


@check("compiled")
def build_steps_failing(side: Side):
    t, world, app, settings, Host, reimported, restore = _steps(side)
    try:
        settings.CONTRIBS = ["nodot"]
        return [
            outcome(Host.build_models, app),
            outcome(Host.build_fixtures, app),
            outcome(Host.build_models),
            outcome(Host.build_models, app, extra=1),
            outcome(Host.build_migrations, app, 1),
            outcome(Host.build_static_files, cli_app_path=app, other=1),
            world.calls,
        ]
    finally:
        restore()


# ---------------------------------------------------------------- cloud actions


def _action(side, cls, response, calls, fail=None):
    import bench_actions
    import fakes

    module = side.load(f"cloud.services.actions.{bench_actions.BY_CLASS[cls][0]}")
    return fakes.in_process(getattr(module, cls), response, log=calls.append, fail=fail)


@check()
def actions(side: Side):
    import bench_actions as ba

    out = []
    for _module, cls, kind, _model, args, response in ba.ACTIONS:
        calls = []
        action = _action(side, cls, response, calls)
        result = outcome(lambda: eval(f"action.action{args}", {"action": action}))
        same = kind != ba.DICT or action.action("prod") is response["details"]
        out.append((cls, result, same, calls))
    return out


@check()
def actions_results(side: Side):
    import bench_actions as ba

    calls = []
    out = []
    # `**` of a value that is not a mapping: plain Python refuses it with its own text, the compiled
    # sides hand it to dict() (so pairs pass)
    pairs = outcome(_action(side, "ListSecretsAction", {"details": [("env_name", "e")]}, calls).action, "prod")
    compiled = [outcome(_action(side, "ListSecretsAction", {"details": d}, calls).action, "prod") for d in (1, None)]
    compiled.append(outcome(_action(side, "CreateEnvAction", None, calls).action, env_name="prod"))
    for cls, responses in [
        ("ListSecretsAction", [{"details": {}}, {"details": ba.SubDict(env_name="e")}, {"status": "x"}, None]),
        ("UpdateDeployAction", [{"details": {}, "other": 1}, {}]),
        ("CreateEnvAction", [{}, {"env_name": "e", "extra": 2}, ba.SubDict(env_name="e")]),
        ("ExposeDBAction", [{"details": None}, {"details": {}}, {"details": []}, {"details": ba.SubDict()}, {}]),
        ("DestroyDeployAction", [None, {}, {"error": "no such deployment"}]),
    ]:
        for response in responses:
            action = _action(side, cls, response, calls)
            call = {"CreateEnvAction": lambda: action.action(env_name="prod"),
                    "UpdateDeployAction": lambda: action.action("d-1"),
                    "DestroyDeployAction": lambda: action.action(deployment_id="d-1")}.get(
                cls, lambda: action.action("prod"))
            out.append((cls, outcome(call)))
    return {"all": [out, calls], "compiled": compiled, "cython": pairs}


@check()
def actions_failing(side: Side):
    import bench_actions as ba

    calls = []

    def a(cls, fail=None):
        return _action(side, cls, ba.BY_CLASS[cls][5], calls, fail)

    sub = ba.SubStr("prod")
    return [
        outcome(a("ListSecretsAction").action, None),
        outcome(a("ListSecretsAction").action, sub),
        outcome(a("AddSecretAction").action, "T", None, "prod"),
        outcome(a("AddSecretAction").action, 1, None, None),
        outcome(a("AddDepenencyAction").action, 1, None),
        outcome(a("AddDepenencyAction").action, "dep", sub),
        outcome(a("CreateSessionAction").action, bytearray(b"x")),
        outcome(a("CreateSessionAction").action, "text"),
        outcome(a("DestroyDeployAction").action, 1),
        outcome(a("CreateEnvAction").action, env_name=None),
        outcome(a("ListSecretsAction", fail="credentials").action, "prod"),
        outcome(a("AddSecretAction", fail="transport").action, "T", "v", "prod"),
        outcome(a("CreateSessionAction", fail="credentials").action, b"x"),
        calls,
    ]


@check("compiled")
def actions_binding(side: Side):
    import bench_actions as ba

    calls = []
    out = []
    for _module, cls, _kind, _model, _args, response in ba.ACTIONS:
        action = _action(side, cls, response, calls).action
        out += [outcome(action), outcome(action, *range(6)), outcome(action, nme=1)]
    out += [
        outcome(_action(side, "CreateEnvAction", {}, calls).action, "prod"),
        outcome(_action(side, "ListDeploysAction", {}, calls).action, False),
        outcome(_action(side, "ListSecretsAction", {}, calls).action, "prod", None, None, True),
        outcome(_action(side, "UpdateDeployAction", {"details": None}, calls).action, "d-1"),
        outcome(_action(side, "CreateEnvAction", None, calls).action, env_name="prod"),
        outcome(_action(side, "ListSecretsAction", {}, calls).action, "prod", env_name="prod"),
        calls,
    ]
    return out


# ---------------------------------------------------------------- comparing


def parts(result, part):
    return {p: norm(v) for p, v in (result if isinstance(result, dict) else {part: result}).items()}


REFERENCES = [
    pytest.param("plain", id="plain"),
    pytest.param("cython", id="cython", marks=pytest.mark.skipif(
        not CYTHON_BUILT, reason="no current Cython build of the reference (python3 bench/setup_reference.py)")),
]


@pytest.mark.parametrize("reference", REFERENCES)
@pytest.mark.parametrize("check, part", CHECKS)
def test_reference_behaves_as_ours(check, part, reference):
    ours = parts(check(Side("ours")), part)
    theirs = parts(check(Side(reference)), part)
    assert theirs.keys() == ours.keys()
    compared = [p for p in ours if RULES[p][reference]]
    for p in compared:
        view = RULES[p][reference]
        assert view(theirs[p]) == view(ours[p]), f"the {p} part, compared {view.__name__.replace('_', ' ')}"
    assert compared, "nothing of this check is compared with this reference"


def ran(table, side):
    """What each scenario of the bench table does on one side, its setup and statement run once."""
    namespace = table.namespace(side)
    return {sc.name: outcome(lambda: (exec(sc.setup, namespace), exec(sc.stmt, namespace))[-1])
            for sc in table.scenarios}


@pytest.mark.parametrize("reference", REFERENCES)
@pytest.mark.parametrize("table", [pytest.param(t, id=t.title.split(" (")[0]) for t in run_all.all_tables()])
def test_every_bench_scenario_runs_alike(table, reference):
    try:
        ours, theirs = ran(table, "ours"), ran(table, reference)
    finally:
        table.finish()
    assert theirs == ours
