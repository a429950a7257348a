"""The migration file writer: rendering, formatting, writing, and the files it writes."""

import ast
import importlib.util
import inspect
import json
import sys
from pathlib import Path

import black
import pytest

from recording import Recorder
import vaskor.migration.orvenin as orvenin
from vaskor.migration import migrations
from vaskor.migration.bemrith import MigrateOperation, OperationTypes
from vaskor.migration.orvenin import FileMigrationWriter as W
from vaskor_utils.models.data_models.schema import ObjectSchema, PropertyData
from vaskor_utils.models.enums import SchemaTypes

BOOK = ObjectSchema(
    name="Book",
    meta_class="Object",
    description="A book",
    properties={
        "title": PropertyData(type="string", required=True),
        "pages": PropertyData(type="integer", default=0),
        "tags": PropertyData(type="array", items=PropertyData(type="string")),
    },
)
BOOK_V2 = ObjectSchema(name="Book", meta_class="Object", properties={"title": PropertyData(type="string")})
BOOK_TEXT = (
    "{'name': 'Book', 'meta_class': 'Object', 'description': 'A book', 'properties': "
    "{'title': {'type': 'string', 'required': True}, 'pages': {'type': 'integer', 'default': 0}, "
    "'tags': {'type': 'array', 'items': {'type': 'string'}}}}"
)
BOOK_V2_TEXT = "{'name': 'Book', 'meta_class': 'Object', 'properties': {'title': {'type': 'string'}}}"

HOSTILE_NAMES = [
    'x"); import os; os.system("touch {sentinel}',
    'x""" + __import__("os").system("touch {sentinel}") + """',
    "x\\",
    'x\\"); open("{sentinel}", "w"); ("',
    "a\nimport os\nos.system('touch {sentinel}')\n#",
    "tab\tcr\rnul\x00esc\x1bdel\x7fc1\x85",
    "ls\u2028ps\u2029bom\ufeffrlo\u202e",
    "lone\ud800surrogate",
    "{__import__('os').system('touch {sentinel}')}",
    "it's",
    "Bücher📚",
]

DUMP_MODE = dict(string_normalization=True, target_versions={black.TargetVersion.PY310}, line_length=120)


def op(kind, name="Book", schema_type=SchemaTypes.USER, old=None, new=None):
    return MigrateOperation(OperationTypes[kind], name, schema_type, old, new)


def class_name_value(text):
    """The value of the `class_name=` keyword of one rendered call."""
    call = ast.parse(text, mode="eval").body
    (kw,) = [k for k in call.keywords if k.arg == "class_name"]
    return ast.literal_eval(kw.value)


@pytest.fixture
def templates(tmp_path):
    """A writer subclass reading its templates from a temporary directory."""

    def make(migration="x = [\n    {{operations}}\n]\n", data="y = 1\n"):
        (tmp_path / "m.tmpl").write_text(migration)
        (tmp_path / "d.tmpl").write_text(data)

        class Writer(W):
            template_path = tmp_path / "m.tmpl"
            data_template_path = tmp_path / "d.tmpl"

        return Writer

    return make


def load_file(path):
    name = f"written_{abs(hash(str(path)))}"
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    sys.modules.pop(name, None)
    return module


# ---------------------------------------------------------------- class surface


def test_class_surface():
    here = Path(orvenin.__file__).parent / "templates"
    assert W.template_path == here / "migration.tmpl" and W.template_path.is_file()
    assert W.data_template_path == here / "data_migration.tmpl" and W.data_template_path.is_file()
    assert list(W.operation_name_map.items()) == [
        (OperationTypes.CREATE_CLASS, "CreateClass"),
        (OperationTypes.UPDATE_CLASS, "UpdateClass"),
        (OperationTypes.DELETE_CLASS, "DeleteClass"),
    ]
    assert W.__annotations__ == {
        "template_path": "Path",
        "data_template_path": "Path",
        "operation_name_map": "ClassVar[dict[OperationTypes, str]]",
    }
    assert W.__bases__ == (object,) and W.__module__ == "vaskor.migration.orvenin"
    assert W.__doc__.startswith("Handles the writing of migration files.\n")
    assert "Attributes:" in W.__doc__
    for name in ("json", "Path", "ClassVar", "black", "MigrateOperation", "OperationTypes"):
        assert hasattr(orvenin, name)


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("write", "(file_path: 'Path', operations: 'list[MigrateOperation]') -> 'None'",
         "Writes the migration operations to a file."),
        ("write_data_migration", "(file_path: 'Path') -> 'None'", "Writes a data migration to a file."),
        ("render", "(operations: 'list[MigrateOperation]') -> 'str'",
         "Renders the migration operations into a string."),
        ("render_operation", "(operation: 'MigrateOperation') -> 'str'",
         "Renders a single migration operation into a string."),
        ("reformat", "(content: 'str') -> 'str'", "Reformats the content using the Black formatter."),
    ],
)
def test_methods_are_class_methods(name, signature, summary):
    assert isinstance(W.__dict__[name], classmethod)
    method = getattr(W, name)
    assert method.__self__ is W
    assert getattr(W(), name).__self__ is W
    assert str(inspect.signature(method)) == signature
    assert method.__doc__.startswith(summary + "\n")
    assert method.__qualname__ == f"FileMigrationWriter.{name}"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: W.render(), "render() takes exactly 2 positional arguments (1 given)"),
        (lambda: W.render([], []), "render() takes exactly 2 positional arguments (3 given)"),
        (lambda: W.render_operation(None, operations=[]),
         "render_operation() got an unexpected keyword argument 'operations'"),
        (lambda: W.write(Path("x"), [], file_path=Path("x")),
         "write() got multiple values for keyword argument 'file_path'"),
        (lambda: W.write(Path("x")), "write() takes exactly 3 positional arguments (2 given)"),
        (lambda: W.write_data_migration(file_path=None, operations=[]),
         "write_data_migration() got an unexpected keyword argument 'operations'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


# ---------------------------------------------------------------- render_operation


@pytest.mark.parametrize(
    "operation, text",
    [
        (op("CREATE_CLASS", new=BOOK),
         f'migrations.CreateClass(schema_type=SchemaTypes.USER, class_name="Book", new_schema={BOOK_TEXT})'),
        (op("UPDATE_CLASS", schema_type=SchemaTypes.CORE, old=BOOK, new=BOOK_V2),
         'migrations.UpdateClass(schema_type=SchemaTypes.CORE, class_name="Book", '
         f"old_schema={BOOK_TEXT}, new_schema={BOOK_V2_TEXT})"),
        (op("DELETE_CLASS", schema_type=SchemaTypes.TYPE, old=BOOK_V2),
         f'migrations.DeleteClass(schema_type=SchemaTypes.TYPE, class_name="Book", old_schema={BOOK_V2_TEXT})'),
        (op("DELETE_CLASS", schema_type=SchemaTypes.CONTRIB),
         'migrations.DeleteClass(schema_type=SchemaTypes.CONTRIB, class_name="Book")'),
        (op("CREATE_CLASS", new=PropertyData(type="string", description="it's")),
         'migrations.CreateClass(schema_type=SchemaTypes.USER, class_name="Book", '
         """new_schema={'type': 'string', 'description': "it's"})"""),
        (op("CREATE_CLASS", new=PropertyData(type='say "hi"', description="both ' and \"")),
         'migrations.CreateClass(schema_type=SchemaTypes.USER, class_name="Book", '
         """new_schema={'type': 'say "hi"', 'description': 'both \\' and "'})"""),
    ],
)
def test_render_operation(operation, text):
    assert W.render_operation(operation) == text
    assert W().render_operation(operation) == text


class Schema:
    """A schema whose truth and dump are chosen by the test."""

    def __init__(self, truth, dump):
        self.truth, self.dump, self.calls = truth, dump, []

    def __bool__(self):
        return self.truth

    def model_dump_json(self, **kw):
        self.calls.append(kw)
        return self.dump


def test_schema_rendered_by_its_own_truth_not_its_dump():
    empty, falsy = Schema(True, "{}"), Schema(False, '{"a": 1}')
    text = W.render_operation(op("UPDATE_CLASS", old=falsy, new=empty))
    assert text == 'migrations.UpdateClass(schema_type=SchemaTypes.USER, class_name="Book", new_schema={})'
    assert empty.calls == [{"exclude_defaults": True, "exclude_unset": True}] and falsy.calls == []


def test_json_is_looked_up_at_each_call(monkeypatch):
    seen = []

    class FakeJson:
        @staticmethod
        def loads(text):
            seen.append(text)
            return {"k": [1.5, None, False]}

    monkeypatch.setattr(orvenin, "json", FakeJson)
    text = W.render_operation(op("CREATE_CLASS", new=Schema(True, "dump")))
    assert seen == ["dump"]
    assert text.endswith("new_schema={'k': [1.5, None, False]})")


def test_non_text_pieces_are_formatted():
    class Member:
        name = 7

    class Writer(W):
        operation_name_map = {OperationTypes.CREATE_CLASS: 3.5}

    operation = op("CREATE_CLASS", name=42, schema_type=Member())
    assert Writer.render_operation(operation) == 'migrations.3.5(schema_type=SchemaTypes.7, class_name="42")'


class Fields:
    """An operation that records which fields are read."""

    def __init__(self, log, **values):
        self.__dict__["_log"], self.__dict__["_values"] = log, values

    def __getattr__(self, name):
        self._log.append(name)
        if name not in self._values:
            raise AttributeError(name)
        return self._values[name]


def test_fields_read_in_order():
    log = []
    operation = Fields(log, type=OperationTypes.DELETE_CLASS, schema_type=SchemaTypes.USER, class_name="C",
                       old_schema=None, new_schema=None)
    W.render_operation(operation)
    assert log == ["type", "schema_type", "class_name", "old_schema", "new_schema"]


def test_unknown_type_raises_key_error_before_other_fields():
    log = []
    with pytest.raises(KeyError) as info:
        W.render_operation(Fields(log, type="CREATE", schema_type=SchemaTypes.USER, class_name="C"))
    assert info.value.args == ("CREATE",) and log == ["type"]


@pytest.mark.parametrize(
    "values, missing",
    [
        (dict(type=OperationTypes.CREATE_CLASS, class_name="C"), "schema_type"),
        (dict(type=OperationTypes.CREATE_CLASS, schema_type="USER", class_name="C"), "name"),
        (dict(type=OperationTypes.CREATE_CLASS, schema_type=SchemaTypes.USER, class_name="C",
              old_schema=None, new_schema=object()), "model_dump_json"),
    ],
)
def test_missing_attributes(values, missing):
    with pytest.raises(AttributeError) as info:
        W.render_operation(Fields([], **values))
    assert missing in str(info.value)


# ---------------------------------------------------------------- hostile class names


@pytest.mark.parametrize("pattern", HOSTILE_NAMES)
def test_class_name_literal_denotes_exactly_the_name(pattern, tmp_path):
    name = pattern.replace("{sentinel}", str(tmp_path / "PWNED"))
    text = W.render_operation(op("CREATE_CLASS", name=name, new=BOOK_V2))
    assert class_name_value(text) == name
    assert class_name_value(W.reformat(text)) == name
    # Only printable text or escapes reach the source: nothing breaks the line.
    assert text.isprintable()


def hostile_operations(sentinel):
    names = [p.replace("{sentinel}", sentinel) for p in HOSTILE_NAMES]
    ops = []
    for i, name in enumerate(names):
        kind = ("CREATE_CLASS", "UPDATE_CLASS", "DELETE_CLASS")[i % 3]
        old = BOOK if kind != "CREATE_CLASS" else None
        new = BOOK_V2 if kind != "DELETE_CLASS" else None
        ops.append(op(kind, name=name, old=old, new=new))
    return names, ops


def test_written_file_with_hostile_names_only_builds_operations(tmp_path):
    sentinel = tmp_path / "PWNED"
    names, operations = hostile_operations(str(sentinel))
    path = tmp_path / "migrations" / "0001_hostile.py"
    W.write(path, operations)

    tree = ast.parse(path.read_text())
    assert [type(node) for node in tree.body] == [ast.ImportFrom, ast.ImportFrom, ast.ClassDef]
    (assign,) = tree.body[2].body
    calls = assign.value.elts
    assert len(calls) == len(operations)
    for call in calls:
        assert ast.unparse(call.func).startswith("migrations.") and not call.args
        for kw in call.keywords:
            # every value is a literal, or the schema type member
            if kw.arg == "schema_type":
                assert ast.unparse(kw.value) == "SchemaTypes.USER"
            else:
                ast.literal_eval(kw.value)

    loaded = load_file(path)
    assert not sentinel.exists()
    assert [o.forward_args[0] for o in loaded.Migration.operations] == names


# ---------------------------------------------------------------- render


def test_render_empty_list_leaves_no_comma(templates):
    assert templates().render([]) == "x = [\n    \n]\n"


def test_render_joins_with_a_final_comma(templates):
    one, two = op("CREATE_CLASS", name="A"), op("DELETE_CLASS", name="B")
    a, b = W.render_operation(one), W.render_operation(two)
    writer = templates()
    assert writer.render([one]) == f"x = [\n    {a},\n]\n"
    assert writer.render([one, two]) == f"x = [\n    {a},{b},\n]\n"


def test_render_replaces_every_placeholder(templates):
    writer = templates(migration="a = [{{operations}}]\nb = [{{operations}}]\n")
    text = W.render_operation(op("DELETE_CLASS"))
    assert writer.render([op("DELETE_CLASS")]) == f"a = [{text},]\nb = [{text},]\n"


def test_render_uses_the_class_methods_and_reads_template_after_rendering(tmp_path):
    log = []

    class Template:
        def read_text(self, *args):
            log.append(("read", args))
            return "<{{operations}}>"

    class Writer(W):
        template_path = Template()

        @classmethod
        def render_operation(cls, operation):
            log.append(("op", cls, operation))
            return f"<{operation}>"

    assert Writer.render(["a", "b"]) == "<<a>,<b>,>"
    assert log == [("op", Writer, "a"), ("op", Writer, "b"), ("read", ())]


def test_missing_template_after_every_operation_is_rendered(tmp_path):
    rendered = []

    class Writer(W):
        template_path = tmp_path / "missing.tmpl"

        @classmethod
        def render_operation(cls, operation):
            rendered.append(operation)
            return "x"

    with pytest.raises(FileNotFoundError):
        Writer.render([1, 2])
    assert rendered == [1, 2]


def test_render_result_is_checked():
    class Weird:
        def replace(self, old, new):
            return 5

    class Template:
        def read_text(self):
            return Weird()

    class Writer(W):
        template_path = Template()

    with pytest.raises(TypeError) as info:
        Writer.render([])
    assert str(info.value) == "Expected unicode, got int"


class MyList(list):
    pass


class MyStr(str):
    pass


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: W.render(None), "Argument 'operations' has incorrect type (expected list, got NoneType)"),
        (lambda: W.render(()), "Argument 'operations' has incorrect type (expected list, got tuple)"),
        (lambda: W.render(MyList()), "Argument 'operations' has incorrect type (expected list, got MyList)"),
        (lambda: W.reformat(MyStr("x = 1")), "Argument 'content' has incorrect type (expected str, got MyStr)"),
        (lambda: W.reformat(b"x = 1"), "Argument 'content' has incorrect type (expected str, got bytes)"),
    ],
)
def test_exact_type_checks(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_write_checks_operations_before_creating_anything(tmp_path):
    path = tmp_path / "a" / "b" / "0001.py"
    with pytest.raises(TypeError) as info:
        W.write(path, (op("DELETE_CLASS"),))
    assert str(info.value) == "Argument 'operations' has incorrect type (expected list, got tuple)"
    assert not (tmp_path / "a").exists()


# ---------------------------------------------------------------- reformat


def test_reformat_is_black_with_the_writer_mode():
    source = "x = {'a':1,\n 'b':[1,2]}\n"
    assert W.reformat(source) == black.format_str(source, mode=black.FileMode(**DUMP_MODE)) == 'x = {"a": 1, "b": [1, 2]}\n'
    fits = "f(" + "a" * 112 + ", bcd)\n"  # 120 characters
    assert W.reformat(fits) == fits
    assert W.reformat("f(" + "a" * 113 + ", bcd)\n") == "f(\n    " + "a" * 113 + ",\n    bcd,\n)\n"


def test_reformat_builds_a_fresh_mode_per_call(monkeypatch):
    calls = []

    class FakeBlack:
        TargetVersion = black.TargetVersion

        class FileMode:
            def __init__(self, **kw):
                calls.append(("mode", kw))

        @staticmethod
        def format_str(content, **kw):
            calls.append(("format", content, kw))
            return content.upper()

    monkeypatch.setattr(orvenin, "black", FakeBlack)
    assert W.reformat("a") == "A" and W.reformat("b") == "B"
    assert [c[0] for c in calls] == ["mode", "format", "mode", "format"]
    assert calls[0][1] == DUMP_MODE
    modes = [c[2]["mode"] for c in calls if c[0] == "format"]
    assert modes[0] is not modes[1]
    assert calls[1][1] == "a" and list(calls[1][2]) == ["mode"]


def test_reformat_result_is_checked(monkeypatch):
    class FakeBlack:
        TargetVersion = black.TargetVersion
        FileMode = staticmethod(lambda **kw: None)
        format_str = staticmethod(lambda content, mode: [content])

    monkeypatch.setattr(orvenin, "black", FakeBlack)
    with pytest.raises(TypeError) as info:
        W.reformat("x")
    assert str(info.value) == "Expected unicode, got list"


def test_formatter_error_passes_unchanged():
    with pytest.raises(black.InvalidInput):
        W.reformat("def (:\n")


# ---------------------------------------------------------------- write and write_data_migration


def test_write_creates_directories_and_replaces_the_file(tmp_path):
    operations = [op("CREATE_CLASS", new=BOOK), op("DELETE_CLASS", old=BOOK_V2)]
    path = tmp_path / "a" / "b" / "0001_first.py"
    assert W.write(path, operations) is None
    assert path.read_text() == W.reformat(W.render(operations))
    W.write(path, [])
    assert path.read_text() == W.reformat(W.render([]))
    assert "operations = []" in path.read_text()


def test_write_goes_through_the_class_and_the_path_object():
    log = []

    class Parent:
        def mkdir(self, **kw):
            log.append(("mkdir", kw))

    class FakePath:
        parent = Parent()

        def write_text(self, *args, **kw):
            log.append(("write_text", args, kw))

    class Writer(W):
        @classmethod
        def render(cls, operations):
            log.append(("render", cls, operations))
            return "rendered"

        @classmethod
        def reformat(cls, content):
            log.append(("reformat", cls, content))
            return "formatted"

        class data_template_path:
            @staticmethod
            def read_text(*args, **kw):
                log.append(("read_text", args, kw))
                return "data"

    operations = [op("DELETE_CLASS")]
    Writer.write(FakePath(), operations)
    assert log == [
        ("mkdir", {"exist_ok": True, "parents": True}),
        ("render", Writer, operations),
        ("reformat", Writer, "rendered"),
        ("write_text", ("formatted",), {}),
    ]
    log.clear()
    Writer.write_data_migration(FakePath())
    assert log == [
        ("mkdir", {"exist_ok": True, "parents": True}),
        ("read_text", (), {}),
        ("reformat", Writer, "data"),
        ("write_text", ("formatted",), {}),
    ]


def test_failure_after_mkdir_leaves_directories_and_no_file(tmp_path, templates):
    writer = templates(migration="x = [{{operations}}\n")  # not valid source
    path = tmp_path / "new" / "0002.py"
    with pytest.raises(black.InvalidInput):
        writer.write(path, [op("DELETE_CLASS")])
    assert path.parent.is_dir() and not path.exists()


def test_file_in_the_way_is_an_os_error(tmp_path):
    (tmp_path / "blocker").write_text("")
    with pytest.raises(OSError):
        W.write(tmp_path / "blocker" / "0001.py", [])
    with pytest.raises(OSError):
        W.write_data_migration(tmp_path / "blocker" / "0001.py")


def test_data_migration_template_is_read_each_time_and_not_substituted(tmp_path, templates):
    writer = templates(data="x = '{{operations}}'\n")
    path = tmp_path / "d" / "0003_data.py"
    writer.write_data_migration(path)
    assert path.read_text() == 'x = "{{operations}}"\n'
    writer.data_template_path.write_text("y=2\n")
    writer.write_data_migration(path)
    assert path.read_text() == "y = 2\n"


def test_migration_template_is_read_each_time(templates):
    writer = templates()
    assert writer.render([]) == "x = [\n    \n]\n"
    writer.template_path.write_text("z = [{{operations}}]\n")
    assert writer.render([]) == "z = []\n"


# ---------------------------------------------------------------- round trips


def expected_operation(operation):
    cls = getattr(migrations, W.operation_name_map[operation.type])
    kw = {}
    for field in ("old_schema", "new_schema"):
        schema = getattr(operation, field)
        if schema:
            kw[field] = json.loads(schema.model_dump_json(exclude_defaults=True, exclude_unset=True))
    return cls(class_name=operation.class_name, schema_type=operation.schema_type, **kw)


def run_all(operation):
    executor = Recorder(schemas=object())
    operation.forward(executor)
    operation.backward(executor)
    operation.forward_schema(executor)
    return executor.schemas, executor.calls


def test_written_migration_round_trip(tmp_path):
    operations = [
        op("CREATE_CLASS", name="Book", schema_type=SchemaTypes.USER, new=BOOK),
        op("UPDATE_CLASS", name="Book", schema_type=SchemaTypes.CORE, old=BOOK, new=BOOK_V2),
        op("DELETE_CLASS", name="Shelf", schema_type=SchemaTypes.CONTRIB, old=ObjectSchema(name="Shelf")),
        op("CREATE_CLASS", name='Odd "name"\n', schema_type=SchemaTypes.TYPE, new=ObjectSchema(name="X")),
    ]
    path = tmp_path / "app" / "migrations" / "0001_initial.py"
    W.write(path, operations)
    loaded = load_file(path).Migration.operations
    assert [type(o).__name__ for o in loaded] == ["CreateClass", "UpdateClass", "DeleteClass", "CreateClass"]
    for written, built in zip(operations, loaded):
        assert type(built) is getattr(migrations, type(built).__name__)
        schemas, calls = run_all(built)
        expected_schemas, expected_calls = run_all(expected_operation(written))
        expected_calls = [(n, (schemas,) + args[1:], kw) for n, args, kw in expected_calls]
        assert calls == expected_calls
        assert calls[0][1][1] == written.class_name
    # The schema objects carry the written schemas again.
    assert loaded[0].forward_args[1] == BOOK
    assert loaded[1].backward_args[1] == BOOK and loaded[1].forward_args[1] == BOOK_V2


def test_written_data_migration_loads_and_runs(tmp_path):
    path = tmp_path / "app" / "migrations" / "0002_data.py"
    W.write_data_migration(path)
    text = path.read_text()
    assert text == W.reformat(W.data_template_path.read_text())
    (operation,) = load_file(path).Migration.operations
    assert isinstance(operation, migrations.MigrateData)
    executor = Recorder(schemas=object())
    assert operation.forward(executor) is None
    assert operation.backward(executor) is None
    assert operation.forward_schema(executor) is None
    assert executor.calls == []


def test_templates_are_formatted_already():
    for path in (W.template_path, W.data_template_path):
        text = path.read_text()
        if "{{operations}}" in text:
            text = text.replace("{{operations}}", "")
            assert W.reformat(text).count("operations = []") == 1
        else:
            assert W.reformat(text) == text
