"""The migration file writer (orvenin): plain Python, the same compiled by
Cython, ours.

The render cost per operation is shown for operations with real schemas (the
pydantic dump is most of it, the same library code on every side), with
schemas whose dump is ready-made, and without schemas (the writer's own work
alone); `write` and `reformat` are mostly black's `format_str`.

    python3 bench/bench_writer.py [-k REGEX] [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Scenario as S  # noqa: E402
from harness import Table, main, scratch  # noqa: E402


class Dumped:
    """A schema whose JSON dump is ready-made."""

    def __init__(self, schema):
        self.text = schema.model_dump_json(exclude_defaults=True, exclude_unset=True)

    def model_dump_json(self, exclude_defaults, exclude_unset):
        return self.text


def writer_env(side):
    o = side.load("migration.orvenin")
    b = side.load("migration.bemrith")
    from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
    from vaskor_utils.models.enums import SchemaTypes

    old = ObjectSchema(
        name="Book",
        meta_class="Object",
        description="A book in the catalogue.",
        properties={
            "title": PropertyData(type="string", required=True),
            "pages": PropertyData(type="integer", default=0),
            "tags": PropertyData(type="array", items=PropertyData(type="string")),
        },
    )
    new = old.model_copy(update={"description": "A book in the library's catalogue."})
    Op, T, USER = b.MigrateOperation, b.OperationTypes, SchemaTypes.USER
    real = [Op(T.CREATE_CLASS, "Book", USER, None, new), Op(T.UPDATE_CLASS, "Book", USER, old, new),
            Op(T.DELETE_CLASS, "Book", USER, old, None)]
    ready = [Op(op.type, op.class_name, op.schema_type, op.old_schema and Dumped(op.old_schema),
                op.new_schema and Dumped(op.new_schema)) for op in real]
    out = scratch("writer") / side.key
    return {
        "W": o.FileMigrationWriter,
        "bare": Op(T.DELETE_CLASS, "Book", USER),
        "odd": Op(T.DELETE_CLASS, 'Odd "name"\n', SchemaTypes.CORE),
        "ready_create": ready[0],
        "ready_update": ready[1],
        "real_create": real[0],
        "real_update": real[1],
        "twenty": (real * 7)[:20],
        "twenty_bare": [Op(T.DELETE_CLASS, f"Class{i}", USER) for i in range(20)],
        "three": real,
        "as_tuple": tuple(real),
        "unknown": Op("NOT_AN_OPERATION", "Book", USER),
        "source": "from a import b\nx = [1,2,\n3]\n",
        "migration_path": out / "migrations" / "0001_books.py",
        "data_path": out / "migrations" / "0002_data.py",
    }


WRITER = Table("orvenin: migration file writer", writer_env, [
    S("render_operation(op) without schemas (the writer's own work)", "W.render_operation(bare)"),
    S("render_operation(op), class name that needs escapes", "W.render_operation(odd)"),
    S("render_operation(op), one ready-made schema dump (json.loads + str)", "W.render_operation(ready_create)"),
    S("render_operation(op), two ready-made schema dumps", "W.render_operation(ready_update)"),
    S("render_operation(op), one real schema (pydantic dump)", "W.render_operation(real_create)"),
    S("render_operation(op), two real schemas", "W.render_operation(real_update)"),
    S("render_operation through an instance", "W().render_operation(bare)"),
    S("render([]) (template read)", "W.render([])"),
    S("render(20 operations without schemas)", "W.render(twenty_bare)"),
    S("render(20 operations with real schemas)", "W.render(twenty)"),
    S("reformat(3-line source) (black)", "W.reformat(source)"),
    S("write(path, 3 operations) (render, black, file)", "W.write(migration_path, three)"),
    S("write_data_migration(path) (black, file)", "W.write_data_migration(data_path)"),
    S("fails: render(tuple) (exact-type TypeError)", "try:\n    W.render(as_tuple)\nexcept TypeError:\n    pass"),
    S("fails: write(path, tuple) (exact-type TypeError)",
      "try:\n    W.write(migration_path, as_tuple)\nexcept TypeError:\n    pass"),
    S("fails: reformat(None) (exact-type TypeError)", "try:\n    W.reformat(None)\nexcept TypeError:\n    pass"),
    S("fails: render_operation(unknown type) (KeyError)",
      "try:\n    W.render_operation(unknown)\nexcept KeyError:\n    pass"),
    S("fails: render() (binding TypeError)", "try:\n    W.render()\nexcept TypeError:\n    pass"),
])

TABLES = [WRITER]

if __name__ == "__main__":
    main(TABLES, __file__)
