"""The migration file writer keeps no memory across calls, on its good and failing paths.

Rendering paths run 10^5 times. Paths that go through black (reformat, write,
write_data_migration) cost about a millisecond per call in the formatter and
run 2,000 times: more than the tolerance, so one block kept per call shows.
Failing writes that stop before the formatter (a file where the directory
must be, a missing template) run 10^5 times.
"""

import black
import pytest

from leakcheck import assert_flat, swallow
from vaskor.migration.bemrith import MigrateOperation, OperationTypes
from vaskor.migration.orvenin import FileMigrationWriter as W
from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
from vaskor_utils.models.enums import SchemaTypes

OLD = ObjectSchema(name="Book", properties={"title": PropertyData(type="string", required=True)})
NEW = ObjectSchema(name="Book", description="it's", properties={"pages": PropertyData(type="integer", default=0)})
OPS = [
    MigrateOperation(OperationTypes.CREATE_CLASS, "Book", SchemaTypes.USER, None, NEW),
    MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.CORE, OLD, NEW),
    MigrateOperation(OperationTypes.DELETE_CLASS, "Book", SchemaTypes.TYPE, OLD, None),
]
HOSTILE = MigrateOperation(OperationTypes.DELETE_CLASS, 'x"); os.system("\n\\\x00\u2028\ud800', SchemaTypes.USER)
UNKNOWN = MigrateOperation("NOPE", "Book", SchemaTypes.USER)
NO_NAME = MigrateOperation(OperationTypes.DELETE_CLASS, "Book", "USER")

FAST = 100_000
SLOW = 2_000


class MyList(list):
    pass


@pytest.mark.parametrize(
    "fn",
    [
        lambda: [W.render_operation(o) for o in OPS],
        lambda: W.render_operation(HOSTILE),
        lambda: W().render_operation(OPS[0]),
        swallow(lambda: W.render_operation(UNKNOWN), KeyError),
        swallow(lambda: W.render_operation(NO_NAME), AttributeError),
        swallow(lambda: W.render_operation(), TypeError),
        lambda: W.render(OPS),
        lambda: W.render([]),
        swallow(lambda: W.render(MyList()), TypeError),
        swallow(lambda: W.render((OPS[0],)), TypeError),
        swallow(lambda: W.reformat(None), TypeError),
        swallow(lambda: W.write(None, None), TypeError),
    ],
    ids=["operations", "hostile", "instance", "unknown-type", "no-name", "binding", "render", "render-empty",
         "render-subclass", "render-tuple", "reformat-type", "write-type"],
)
def test_render_paths_flat(fn):
    assert_flat(fn, runs=FAST)


def test_missing_template_flat(tmp_path):
    class Writer(W):
        template_path = tmp_path / "missing.tmpl"

    assert_flat(swallow(lambda: Writer.render(OPS), FileNotFoundError), runs=FAST)


def test_formatter_paths_flat(tmp_path):
    text = W.render(OPS)
    path = tmp_path / "m" / "0001.py"
    data_path = tmp_path / "m" / "0002_data.py"
    assert_flat(lambda: W.reformat(text), runs=SLOW)
    assert_flat(swallow(lambda: W.reformat("def (:"), black.InvalidInput), runs=SLOW)
    assert_flat(lambda: W.write(path, OPS), runs=SLOW)
    assert_flat(lambda: W.write_data_migration(data_path), runs=SLOW)


def test_failing_write_paths_flat(tmp_path):
    (tmp_path / "blocker").write_text("")
    in_the_way = tmp_path / "blocker" / "0001.py"
    (tmp_path / "bad.tmpl").write_text("x = [{{operations}}\n")

    class Broken(W):
        template_path = tmp_path / "bad.tmpl"
        data_template_path = tmp_path / "missing.tmpl"

    path = tmp_path / "m" / "0001.py"
    assert_flat(swallow(lambda: W.write(in_the_way, OPS), OSError), runs=FAST)
    assert_flat(swallow(lambda: W.write_data_migration(in_the_way), OSError), runs=FAST)
    assert_flat(swallow(lambda: Broken.write_data_migration(path), FileNotFoundError), runs=FAST)
    assert_flat(swallow(lambda: Broken.write(path, OPS), black.InvalidInput), runs=SLOW)
