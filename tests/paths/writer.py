"""The migration file writer (orvenin).

Paths through the formatter (reformat, write, write_data_migration) cost
about a millisecond per call in black and run SLOW times in the allocation
test: more than its tolerance, so one block kept per call shows.  Failing
writes that stop before the formatter run the usual number of times.
"""

from types import SimpleNamespace

from paths import calls, path
from vaskor.migration.bemrith import MigrateOperation, OperationTypes
from vaskor.migration.orvenin import FileMigrationWriter as W
from vaskor_utils.models.enums import SchemaTypes

ORVENIN = "vaskor.migration.orvenin"
SLOW = 2_000


def operations(w):
    old = w.schema(name="Book", properties={"title": {"type": "string", "required": True}})
    new = w.schema(name="Book", description="it's", properties={"pages": {"type": "integer", "default": 0}})
    return [
        MigrateOperation(OperationTypes.CREATE_CLASS, 'We"ird\\\n', SchemaTypes.USER, new_schema=new),
        MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.CORE, old, new),
        MigrateOperation(OperationTypes.DELETE_CLASS, "Book", SchemaTypes.TYPE, old_schema=old),
    ]


class MyList(list):
    pass


HOSTILE = MigrateOperation(OperationTypes.DELETE_CLASS, 'x"); os.system("\n\\\x00\u2028\ud800', SchemaTypes.USER)

calls(
    ORVENIN,
    ("render_a_hostile_name", lambda: W.render_operation(HOSTILE)),
    ("unknown_operation_type", lambda: W.render_operation(SimpleNamespace(type="MOVE_CLASS")), {"raises": KeyError}),
    ("schema_type_without_a_name",
     lambda: W.render_operation(MigrateOperation(OperationTypes.DELETE_CLASS, "Book", "USER")),
     {"raises": AttributeError}),
    ("render_operation_without_arguments", lambda: W.render_operation(), {"raises": TypeError}),
    ("render_nothing", lambda: W.render([])),
    ("operations_of_a_list_subclass", lambda: W.render(MyList()), {"raises": TypeError}),
    ("content_not_a_text", lambda: W.reformat(b"x = 1"), {"raises": TypeError}),
    ("write_of_other_types", lambda: W.write(None, None), {"raises": TypeError}),
)


@path(ORVENIN, foreign=True)
def render_operations(w):
    ops = operations(w)
    return lambda: [W.render_operation(op) for op in ops]


@path(ORVENIN, foreign=True)
def render_through_an_instance(w):
    op = operations(w)[0]
    return lambda: W().render_operation(op)


@path(ORVENIN, foreign=True)
def render(w):
    ops = operations(w)
    return lambda: W.render(ops)


@path(ORVENIN, raises=TypeError)
def operations_not_a_list(w):
    ops = tuple(operations(w))
    return lambda: W.render(ops)


class Missing(W):
    template_path = data_template_path = W.template_path.parent / "no-such-template.tmpl"


@path(ORVENIN, foreign=True, raises=FileNotFoundError)
def missing_template(w):
    ops = operations(w)
    return lambda: Missing.render(ops)


@path(ORVENIN, raises=FileNotFoundError)
def missing_data_template(w):
    target = w.tmp / "m" / "0001.py"
    return lambda: Missing.write_data_migration(target)


@path(ORVENIN, foreign=True, raises=ValueError, runs=SLOW, scale=0.5, warmup=300)
def unparsable_template(w):
    (w.tmp / "bad.tmpl").write_text("x = [{{operations}}\n")
    broken = type("Broken", (W,), {"template_path": w.tmp / "bad.tmpl"})
    ops, target = operations(w), w.tmp / "m" / "0001.py"
    return lambda: broken.write(target, ops)


@path(ORVENIN, foreign=True, raises=OSError)
def write_where_a_file_is_in_the_way(w):
    (w.tmp / "blocker").write_text("")
    ops, target = operations(w), w.tmp / "blocker" / "0001.py"
    return lambda: W.write(target, ops)


@path(ORVENIN, raises=OSError)
def write_data_migration_where_a_file_is_in_the_way(w):
    (w.tmp / "blocker").write_text("")
    target = w.tmp / "blocker" / "0002_data.py"
    return lambda: W.write_data_migration(target)


# The formatter's own caches settle slowly: these warm up longer.

calls(
    ORVENIN,
    ("reformat", lambda: W.reformat("x = [1,\n2]\n"), {"foreign": True, "runs": SLOW, "scale": 0.5, "warmup": 300}),
    ("reformat_unparsable", lambda: W.reformat("def (:"),
     {"foreign": True, "raises": ValueError, "runs": SLOW, "scale": 0.5, "warmup": 300}),
)


@path(ORVENIN, foreign=True, runs=SLOW, scale=0.1, warmup=100)
def write(w):
    ops, target = operations(w), w.tmp / "out" / "0001_new.py"
    return lambda: W.write(target, ops)


@path(ORVENIN, foreign=True, runs=SLOW, scale=0.2, warmup=300)
def write_data_migration(w):
    target = w.tmp / "out" / "0002_data.py"
    return lambda: W.write_data_migration(target)


# the same formatting as the path above: a quarter of its runs still shows a block kept per call
@path(ORVENIN, foreign=True, runs=SLOW // 4, scale=0.2, warmup=300)
def write_data_migration_through_an_instance(w):
    target = w.tmp / "out" / "0002_data.py"
    return lambda: W().write_data_migration(file_path=target)
