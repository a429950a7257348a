"""Cost of the migration file writer.

Prints, in one run:
- the render cost per operation without black, compiled against an equivalent
  plain-Python writer defined below (ratio = Python time / compiled time), for
  operations with real schemas (the schema dump is most of that cost, and is
  the same library code in both) and for the writer's own work alone
  (schemas whose dump is ready-made, and operations without schema);
- `render` of a 20-operation migration, the template read included;
- the share of `write` spent inside black's `format_str`.

Run: python bench/bench_writer.py
"""

import json
import tempfile
import time
from pathlib import Path

import black

import vaskor.migration.orvenin as orvenin
from vaskor.migration.bemrith import MigrateOperation, OperationTypes
from vaskor.migration.orvenin import FileMigrationWriter
from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
from vaskor_utils.models.enums import SchemaTypes


def _literal_body(name):
    if name.isascii() and name.isprintable() and '"' not in name and "\\" not in name:
        return name
    out = []
    for ch in name:
        if ch == "\\" or ch == '"':
            out.append("\\" + ch)
        elif ch.isprintable():
            out.append(ch)
        else:
            out.append(repr(ch)[1:-1])
    return "".join(out)


class PyWriter:
    """The same rendering, written in plain Python."""

    template_path = FileMigrationWriter.template_path
    operation_name_map = FileMigrationWriter.operation_name_map

    @classmethod
    def render_operation(cls, operation):
        name = cls.operation_name_map[operation.type]
        args = [
            f"schema_type=SchemaTypes.{operation.schema_type.name}",
            f'class_name="{_literal_body(f"{operation.class_name}")}"',
        ]
        if operation.old_schema:
            schema = json.loads(operation.old_schema.model_dump_json(exclude_defaults=True, exclude_unset=True))
            args.append(f"old_schema={schema}")
        if operation.new_schema:
            schema = json.loads(operation.new_schema.model_dump_json(exclude_defaults=True, exclude_unset=True))
            args.append(f"new_schema={schema}")
        return f"migrations.{name}({', '.join(args)})"

    @classmethod
    def render(cls, operations):
        texts = [cls.render_operation(operation) for operation in operations]
        template = cls.template_path.read_text()
        return template.replace("{{operations}}", ",".join(texts) + ("," if texts else ""))


class Dumped:
    """A schema whose JSON dump is ready-made."""

    def __init__(self, schema):
        self.text = schema.model_dump_json(exclude_defaults=True, exclude_unset=True)

    def model_dump_json(self, exclude_defaults, exclude_unset):
        return self.text


OLD = ObjectSchema(
    name="Book",
    meta_class="Object",
    description="A book in the catalogue.",
    properties={
        "title": PropertyData(type="string", required=True),
        "pages": PropertyData(type="integer", default=0),
        "tags": PropertyData(type="array", items=PropertyData(type="string")),
    },
)
NEW = OLD.model_copy(update={"description": "A book in the library's catalogue."})

REAL = [
    MigrateOperation(OperationTypes.CREATE_CLASS, "Book", SchemaTypes.USER, None, NEW),
    MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.USER, OLD, NEW),
    MigrateOperation(OperationTypes.DELETE_CLASS, "Book", SchemaTypes.USER, OLD, None),
]
READY = [
    MigrateOperation(OperationTypes.CREATE_CLASS, "Book", SchemaTypes.USER, None, Dumped(NEW)),
    MigrateOperation(OperationTypes.UPDATE_CLASS, "Book", SchemaTypes.USER, Dumped(OLD), Dumped(NEW)),
    MigrateOperation(OperationTypes.DELETE_CLASS, "Book", SchemaTypes.USER, Dumped(OLD), None),
]
BARE = [
    MigrateOperation(OperationTypes.DELETE_CLASS, "Book", SchemaTypes.USER),
    MigrateOperation(OperationTypes.DELETE_CLASS, 'Odd "name"\n', SchemaTypes.CORE),
]


def best(fn, number, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            fn()
        times.append(time.perf_counter() - start)
    return min(times) / number


def per_operation(writer, operations, number):
    render = writer.render_operation

    def run():
        for operation in operations:
            render(operation)

    return best(run, number) / len(operations)


def main():
    for operation in REAL + READY + BARE:
        assert FileMigrationWriter.render_operation(operation) == PyWriter.render_operation(operation)
    many = (REAL * 7)[:20]
    assert FileMigrationWriter.render(many) == PyWriter.render(many)

    print("render cost per operation, without black (best of 5):")
    for label, operations, number in [
        ("real schemas (pydantic dump + json.loads + str)", REAL, 20_000),
        ("ready-made dumps (json.loads + str)", READY, 50_000),
        ("no schema (writer's own work only)", BARE, 200_000),
    ]:
        compiled = per_operation(FileMigrationWriter, operations, number)
        python = per_operation(PyWriter, operations, number)
        print(f"  {label:50s} compiled {compiled * 1e6:7.3f} us  python {python * 1e6:7.3f} us"
              f"  ratio {python / compiled:5.2f}x")

    compiled = best(lambda: FileMigrationWriter.render(many), 2_000)
    python = best(lambda: PyWriter.render(many), 2_000)
    print(f"  render() of 20 operations, template read included: compiled {compiled * 1e6:8.1f} us"
          f"  python {python * 1e6:8.1f} us  ratio {python / compiled:5.2f}x")

    # Share of write() spent in black: time format_str from inside write().
    inside = [0.0]
    format_str = black.format_str

    def timed_format_str(*args, **kw):
        start = time.perf_counter()
        try:
            return format_str(*args, **kw)
        finally:
            inside[0] += time.perf_counter() - start

    class TimedBlack:
        FileMode = black.FileMode
        TargetVersion = black.TargetVersion

    TimedBlack.format_str = staticmethod(timed_format_str)
    orvenin.black = TimedBlack
    try:
        with tempfile.TemporaryDirectory() as tmp:
            for label, fn in [
                ("write() of 3 operations", lambda: FileMigrationWriter.write(Path(tmp) / "m" / "0001.py", REAL)),
                ("write() of 20 operations", lambda: FileMigrationWriter.write(Path(tmp) / "m" / "0002.py", many)),
                ("write_data_migration()", lambda: FileMigrationWriter.write_data_migration(Path(tmp) / "m" / "0003.py")),
            ]:
                fn()
                runs = 300
                inside[0] = 0.0
                start = time.perf_counter()
                for _ in range(runs):
                    fn()
                total = time.perf_counter() - start
                print(f"  {label:28s} {total / runs * 1e3:7.3f} ms per call, "
                      f"{inside[0] / total * 100:5.1f}% of it in black.format_str")
    finally:
        orvenin.black = black


if __name__ == "__main__":
    main()
