// vaskor.migration.orvenin: the writer of new migration and data-migration
// source files, rendered from the templates beside this module and formatted
// by black.
#include "vk.hpp"

#include <vector>

using namespace vk;

namespace {

// Attribute and global names read by the methods below, on the json and black modules, on the
// class, and on the objects passed in.
Name n_json{"json"};
Name n_loads{"loads"};
Name n_black{"black"};
Name n_format_str{"format_str"};
Name n_FileMode{"FileMode"};
Name n_TargetVersion{"TargetVersion"};
Name n_PY310{"PY310"};
Name n_operation_name_map{"operation_name_map"};
Name n_template_path{"template_path"};
Name n_data_template_path{"data_template_path"};
Name n_render{"render"};
Name n_render_operation{"render_operation"};
Name n_reformat{"reformat"};
Name n_type{"type"};
Name n_schema_type{"schema_type"};
Name n_name{"name"};
Name n_class_name{"class_name"};
Name n_old_schema{"old_schema"};
Name n_new_schema{"new_schema"};
Name n_model_dump_json{"model_dump_json"};
Name n_read_text{"read_text"};
Name n_write_text{"write_text"};
Name n_parent{"parent"};
Name n_mkdir{"mkdir"};
Name n_replace{"replace"};

// Fixed texts that concat copies verbatim into each rendered operation, plus the template
// placeholder. Changing one changes the generated source directly. For example, s_schema_type
// followed by a member name X gives "(schema_type=SchemaTypes.X".
Name s_empty{""};
Name s_comma{","};
Name s_placeholder{"{{operations}}"};
Name s_migrations{"migrations."};
Name s_schema_type{"(schema_type=SchemaTypes."};
Name s_class_name{", class_name=\""};
Name s_quote{"\""};
Name s_old_schema{", old_schema="};
Name s_new_schema{", new_schema="};
Name s_close{")"};

// Each keyword list names the trailing arguments of the call that uses it, in order. So
// model_dump_json gets exclude_defaults=True and exclude_unset=True, and mkdir gets exist_ok=True
// and parents=True. FileMode gets all three of its arguments by keyword, and format_str gets only
// mode by keyword. Reordering a list without reordering its call's arguments swaps the values.
Kw kw_dump{"exclude_defaults", "exclude_unset"};
Kw kw_mkdir{"exist_ok", "parents"};
Kw kw_mode{"string_normalization", "target_versions", "line_length"};
Kw kw_format{"mode"};

// ---------------------------------------------------------------- text helpers

// The concatenation of exact texts, built in one allocation; a null part
// is left out (the pieces a format writes only when they have a value).
template <size_t N>
Ret concat(const nb::handle (&parts)[N]) {
    // The first pass adds up the lengths and finds the widest character, so the result is
    // allocated once at its final width. For example, parts "ab" and "é" give len 3 and maxchar
    // 0xe9, a one-byte-per-character string.
    Py_ssize_t len = 0;
    Py_UCS4 maxchar = 0;
    for (nb::handle part : parts) {
        PyObject *p = part.ptr();
        if (!p) continue;
#if PY_VERSION_HEX < 0x030C0000
        // Before Python 3.12, a legacy string may not yet be in canonical form, and the length,
        // kind and max-char macros below need it ready.
        if (PyUnicode_READY(p) < 0) return {};
#endif
        // Every non-null part must be a str, because these macros do not check the type.
        len += PyUnicode_GET_LENGTH(p);
        Py_UCS4 m = PyUnicode_MAX_CHAR_VALUE(p);
        if (m > maxchar) maxchar = m;
    }
    nb::object out = TRY(check(PyUnicode_New(len, maxchar)));
    Py_ssize_t at = 0;
    for (nb::handle part : parts) {
        PyObject *p = part.ptr();
        if (!p) continue;
        Py_ssize_t k = PyUnicode_GET_LENGTH(p);
        // The write position advances by each part's length, so the parts land back to back. Both
        // loops skip the same null parts, so the position ends exactly at len.
        if (PyUnicode_CopyCharacters(out.ptr(), at, p, 0, k) < 0) return {};
        at += k;
    }
    return out;
}

// Space through tilde, except backslash and double quote. DEL (0x7f) and control characters fall
// outside this range and get escaped.
inline bool plain_ascii(Py_UCS4 ch) { return ch >= 0x20 && ch < 0x7f && ch != '\\' && ch != '"'; }

// Length of the escape written for a character that cannot stand as itself.
inline Py_ssize_t escape_len(Py_UCS4 ch) {
    if (ch == '\\' || ch == '"' || ch == '\t' || ch == '\n' || ch == '\r') return 2;
    if (ch < 0x100) return 4;
    if (ch < 0x10000) return 6;
    return 10;
}

// Characters written as themselves: printable ones other than the backslash and
// the double quote.
inline bool kept(Py_UCS4 ch) { return plain_ascii(ch) || (ch > 0x7f && Py_UNICODE_ISPRINTABLE(ch)); }

// The body of a double-quoted literal that denotes exactly `text`: backslashes
// and double quotes are escaped, and every character the interpreter would not
// print as itself (line breaks, other control and format characters, lone
// surrogates) is written as the escape its repr() uses.  Nothing in a class
// name can therefore end the literal or reach the source around it.
Ret literal_body(nb::handle text) {
    PyObject *s = text.ptr();
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) < 0) return {};
#endif
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    // The first pass computes the exact output length and the widest kept character. Escapes are
    // pure ASCII, so they never raise maxchar. For example, a"b has n 3 and out_len 4.
    Py_ssize_t out_len = 0;
    Py_UCS4 maxchar = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        if (kept(ch)) {
            ++out_len;
            if (ch > maxchar) maxchar = ch;
        } else {
            out_len += escape_len(ch);
        }
    }
    if (out_len == n) return nb::borrow(text);  // escapes always lengthen: nothing to change

    // If every character is escaped, maxchar stays 0 and the result is allocated as ASCII. That
    // still holds the backslashes, letters and hex digits written below.
    nb::object out = TRY(check(PyUnicode_New(out_len, maxchar)));
    const int okind = PyUnicode_KIND(out.ptr());
    void *odata = PyUnicode_DATA(out.ptr());
    // Lowercase digits, matching the form repr() prints.
    static const char hex[] = "0123456789abcdef";
    Py_ssize_t j = 0;
    // put writes at j and then advances it. j ends at out_len only because this pass makes the
    // same kept-or-escaped choice as the first.
    auto put = [&](Py_UCS4 c) { PyUnicode_WRITE(okind, odata, j++, c); };
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        if (kept(ch)) {
            put(ch);
            continue;
        }
        put('\\');
        switch (ch) {
            case '\\': put('\\'); continue;
            case '"': put('"'); continue;
            case '\t': put('t'); continue;
            case '\n': put('n'); continue;
            case '\r': put('r'); continue;
            default: break;
        }
        int digits;
        if (ch < 0x100) {
            put('x');
            digits = 2;
        } else if (ch < 0x10000) {
            put('u');
            digits = 4;
        } else {
            put('U');
            digits = 8;
        }
        // Digits go most significant first. For 0x85 with two digits the shifts are 4 and then 0,
        // writing '8' then '5', so the escape is \x85. For 0x1F600 the eight digits are 0001f600.
        for (int d = digits - 1; d >= 0; --d) put(hex[(ch >> (4 * d)) & 0xf]);
    }
    return out;
}

// str(json.loads(schema.model_dump_json(exclude_defaults=True, exclude_unset=True)))
Ret schema_text(Frame &f, nb::handle schema) {
    // json is read from the module globals on every call.
    nb::object json = TRY(f.g(n_json));
    nb::object loads = TRY(attr(json, n_loads));
    // Fields left at their defaults or never set are dropped from the dump. json.loads then turns
    // the text into plain dicts, lists, strings, numbers, booleans and None. str() prints those in
    // Python literal syntax (True, None, single quotes), not as JSON.
    nb::object dumped = TRY(call_method(schema, n_model_dump_json, {Py_True, Py_True}, &kw_dump));
    nb::object value = TRY(call(loads, {dumped}));
    return check(PyObject_Str(value.ptr()));
}

// ---------------------------------------------------------------- methods

VK_BODY Ret render_operation(Frame &f) {
    nb::handle cls = f[0], operation = f[1];
    // The map is read from cls, so a subclass's operation_name_map is used. An operation type
    // missing from the map makes the item lookup raise KeyError and stops the render.
    nb::object name_map = TRY(attr(cls, n_operation_name_map));
    nb::object op_type = TRY(attr(operation, n_type));
    nb::object op_name = TRY(check(PyObject_GetItem(name_map.ptr(), op_type.ptr())));

    nb::object schema_type = TRY(attr(operation, n_schema_type));
    nb::object member_name = TRY(attr(schema_type, n_name));
    // The member name goes in unquoted, as an attribute access after "SchemaTypes.". Only the
    // class name sits inside a string literal, so only it is escaped.
    nb::object member = TRY(fstr(member_name));
    nb::object class_name_value = TRY(attr(operation, n_class_name));
    nb::object class_name_text = TRY(fstr(class_name_value));
    // The class name is escaped for the double-quoted literal, so a name a"b is written as a\"b.
    nb::object class_name = TRY(literal_body(class_name_text));

    nb::object old_text, new_text;
    nb::object old_schema = TRY(attr(operation, n_old_schema));
    // A falsy schema, such as None, leaves its text null. concat then drops both the keyword text
    // and the value, so the argument is omitted rather than written out.
    if (TRY(truth(old_schema))) old_text = TRY(schema_text(f, old_schema));
    nb::object new_schema = TRY(attr(operation, n_new_schema));
    if (TRY(truth(new_schema))) new_text = TRY(schema_text(f, new_schema));

    // The mapped value is formatted to text. The map built at import holds str constants.
    op_name = TRY(fstr(op_name));
    // migrations.<Op>(schema_type=SchemaTypes.<member>, class_name="<name>"
    //     [, old_schema=<old>][, new_schema=<new>])
    nb::handle none;
    // Worked example: type CreateClass, member X, class Foo, no old schema and a new schema of
    // {'a': 1} give: migrations.CreateClass(schema_type=SchemaTypes.X, class_name="Foo",
    // new_schema={'a': 1}).
    return concat({s_migrations, op_name, s_schema_type, member, s_class_name, class_name, s_quote,
                   old_text ? nb::handle(s_old_schema) : none, old_text,
                   new_text ? nb::handle(s_new_schema) : none, new_text, s_close});
}

// template.replace("{{operations}}", text)
Ret fill(nb::handle tmpl, nb::handle text) {
    // An exact str goes straight through PyUnicode_Replace with count -1, which replaces every
    // occurrence. Anything else, including str subclasses, goes through its own replace method, so
    // any override is honoured.
    if (PyUnicode_CheckExact(tmpl.ptr()))
        return check(PyUnicode_Replace(tmpl.ptr(), s_placeholder.get(), text.ptr(), -1));
    return call_method(tmpl, n_replace, {s_placeholder, text});
}

VK_BODY Ret render(Frame &f) {
    nb::handle cls = f[0];
    PyObject *operations = f[1].ptr();
    // Every operation is rendered before the template is read; the trailing
    // empty item gives the final comma when there is at least one operation.
    nb::object texts = TRY(check(PyList_New(0)));
    // The size is reread on each pass, so the index stays in range if render_operation shrinks the
    // list. The borrowed item is taken into an owned reference before any Python code runs.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(operations); ++i) {
        nb::object op = nb::borrow(PyList_GET_ITEM(operations, i));
        // The call dispatches through cls, so a subclass's render_operation is used.
        nb::object text = TRY(call_method(cls, n_render_operation, {op}));
        TRY(list_append(texts.ptr(), text.ptr()));
    }
    nb::object template_path = TRY(attr(cls, n_template_path));
    // The template is read only after every operation has rendered, so a rendering error leaves
    // the file unread.
    nb::object tmpl = TRY(call_method(template_path, n_read_text, {}));
    TRY(list_append(texts.ptr(), s_empty.get()));
    // Worked example: ["A", "B", ""] joins to "A,B,". With no operations the list is [""], which
    // joins to "", so the placeholder is replaced with nothing.
    nb::object joined = TRY(check(PyUnicode_Join(s_comma.get(), texts.ptr())));
    // The filled template is returned unformatted; write passes it through reformat afterwards.
    return fill(tmpl, joined);
}

VK_BODY Ret reformat(Frame &f) {
    // black is read from the module globals again before each attribute, so each of the three
    // reads sees the current global.
    nb::object black = TRY(f.g(n_black));
    nb::object format_str = TRY(attr(black, n_format_str));
    black = TRY(f.g(n_black));
    nb::object file_mode = TRY(attr(black, n_FileMode));
    black = TRY(f.g(n_black));
    nb::object target_version = TRY(attr(black, n_TargetVersion));
    nb::object py310 = TRY(attr(target_version, n_PY310));
    // target_versions is a set holding only black's PY310 target.
    nb::object targets = TRY(check(PySet_New(nullptr)));
    TRY(check_int(PySet_Add(targets.ptr(), py310.ptr())));
    static Int line_length{120};
    // This builds FileMode(string_normalization=True, target_versions={PY310}, line_length=120).
    nb::object mode = TRY(call(file_mode, {Py_True, targets, line_length}, &kw_mode));
    // f[1] is the content, passed positionally, with the mode passed by keyword. The registered
    // ret_check verifies the result is a str.
    return call(format_str, {f[1], mode}, &kw_format);
}

Status make_parent(nb::handle file_path) {
    nb::object parent = TRY(attr(file_path, n_parent));
    // parents=True creates missing ancestors, and exist_ok=True makes an existing directory a
    // no-op, so writing many files into one folder does not fail.
    TRY(call_method(parent, n_mkdir, {Py_True, Py_True}, &kw_mkdir));
    return true;
}

VK_BODY Ret write(Frame &f) {
    nb::handle cls = f[0], file_path = f[1], operations = f[2];
    // The directory is made first. If rendering or formatting then fails, the directory stays but
    // write_text is never reached, so no file is written.
    TRY(make_parent(file_path));
    // render and reformat are looked up on cls, so subclass overrides of either are used.
    nb::object content = TRY(call_method(cls, n_render, {operations}));
    content = TRY(call_method(cls, n_reformat, {content}));
    TRY(call_method(file_path, n_write_text, {content}));
    return nb::none();
}

VK_BODY Ret write_data_migration(Frame &f) {
    nb::handle cls = f[0], file_path = f[1];
    TRY(make_parent(file_path));
    nb::object data_template_path = TRY(attr(cls, n_data_template_path));
    // The data template gets no placeholder fill; apart from black's formatting it is written as
    // read.
    nb::object content = TRY(call_method(data_template_path, n_read_text, {}));
    content = TRY(call_method(cls, n_reformat, {content}));
    TRY(call_method(file_path, n_write_text, {content}));
    return nb::none();
}

// The annotation text shared by the operations parameter of write and of render.
constexpr const char *kOperations = "list[MigrateOperation]";

}  // namespace

VK_MODULE(orvenin) {
    // Each import is bound as a module global; the f.g lookups in the methods read these bindings.
    mod.import_as("json", "json");
    mod.import_from("pathlib", {"Path"});
    mod.import_from("typing", {"ClassVar"});
    mod.import_as("black", "black");
    mod.import_from("vaskor.migration.bemrith", {"MigrateOperation"});
    mod.import_from("vaskor.migration.bemrith", {"OperationTypes"});

    // Path(__file__).parent / "templates" / <name>
    nb::object templates = must(attr(must(call(mod.get("Path"), {mod.get("__file__")})), n_parent));
    templates = must(check(PyNumber_TrueDivide(templates.ptr(), nb::str("templates").ptr())));
    nb::object template_path = must(check(PyNumber_TrueDivide(templates.ptr(), nb::str("migration.tmpl").ptr())));
    nb::object data_template_path =
        must(check(PyNumber_TrueDivide(templates.ptr(), nb::str("data_migration.tmpl").ptr())));

    nb::object op_types = mod.get("OperationTypes");
    nb::object name_map = must(check(PyDict_New()));
    // Each key is the OperationTypes member with that attribute name, mapped to the class name
    // written after "migrations.". For example, CREATE_CLASS maps to CreateClass, which renders as
    // migrations.CreateClass(...). Only these three types are mapped.
    const std::pair<const char *, const char *> names[] = {
        {"CREATE_CLASS", "CreateClass"}, {"UPDATE_CLASS", "UpdateClass"}, {"DELETE_CLASS", "DeleteClass"}};
    for (auto &[member, op_class] : names) {
        nb::object key = must(check(PyObject_GetAttrString(op_types.ptr(), member)));
        must(check_int(PyDict_SetItem(name_map.ptr(), key.ptr(), text_constant(op_class).ptr())));
    }

    // Every method is registered with Kind::Class. No instance state is used; everything comes
    // from class attributes or arguments.
    ClassBuilder(mod, "FileMigrationWriter", {},
                 "Handles the writing of migration files.\n"
                 "\n"
                 "    Attributes:\n"
                 "        template_path (Path): The path to the migration template file.\n"
                 "        data_template_path (Path): The path to the data migration template file.\n"
                 "        operation_name_map (ClassVar[dict[OperationTypes, str]]): A mapping of operation types to "
                 "the names of the operation classes.\n"
                 "    ",
                 true)
        .ann("template_path", "Path", template_path)
        .ann("data_template_path", "Path", data_template_path)
        .ann("operation_name_map", "ClassVar[dict[OperationTypes, str]]", name_map)
        .def({.name = "write",
              .params = {{"cls"}, {"file_path", "Path"}, {"operations", kOperations, T::List}},
              .ret = "None",
              .doc = "Writes the migration operations to a file.\n"
                     "\n"
                     "        Args:\n"
                     "            file_path (Path): The path to the migration file.\n"
                     "            operations (list[MigrateOperation]): The migration operations to write.\n"
                     "        ",
              .body = body<write>,
              .kind = Kind::Class})
        .def({.name = "write_data_migration",
              .params = {{"cls"}, {"file_path", "Path"}},
              .ret = "None",
              .doc = "Writes a data migration to a file.\n"
                     "\n"
                     "        Args:\n"
                     "            file_path (Path): The path to the data migration file.\n"
                     "        ",
              .body = body<write_data_migration>,
              .kind = Kind::Class})
        .def({.name = "render",
              .params = {{"cls"}, {"operations", kOperations, T::List}},
              .ret = "str",
              .ret_check = T::Str,
              .doc = "Renders the migration operations into a string.\n"
                     "\n"
                     "        Args:\n"
                     "            operations (list[MigrateOperation]): The migration operations to render.\n"
                     "\n"
                     "        Returns:\n"
                     "            str: The rendered migration file content.\n"
                     "        ",
              .body = body<render>,
              .kind = Kind::Class})
        .def({.name = "render_operation",
              .params = {{"cls"}, {"operation", "MigrateOperation"}},
              .ret = "str",
              .doc = "Renders a single migration operation into a string.\n"
                     "\n"
                     "        Args:\n"
                     "            operation (MigrateOperation): The migration operation to render.\n"
                     "\n"
                     "        Returns:\n"
                     "            str: The rendered operation.\n"
                     "        ",
              .body = body<render_operation>,
              .kind = Kind::Class})
        .def({.name = "reformat",
              .params = {{"cls"}, {"content", "str", T::Str}},
              .ret = "str",
              .ret_check = T::Str,
              .doc = "Reformats the content using the Black formatter.\n"
                     "\n"
                     "        Args:\n"
                     "            content (str): The content to reformat.\n"
                     "\n"
                     "        Returns:\n"
                     "            str: The reformatted content.\n"
                     "        ",
              .body = body<reformat>,
              .kind = Kind::Class})
        .finish();
}
