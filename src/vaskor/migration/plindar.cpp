// vaskor.migration.plindar: the loader of an application's class schemas from
// JSON schema files, enriched against the framework's type, core and
// contributed schemas.
#include "vk.hpp"
#include "vk_contrib.hpp"

using namespace vk;

namespace {

Name n_schemas_root_path{"schemas_root_path"};
Name n_module_type{"module_type"};
Name n_enrich_configs{"enrich_configs"};
Name n__enriched_user_schemas{"_enriched_user_schemas"};
Name n__load_schemas{"_load_schemas"};
Name n__load_contrib_schemas{"_load_contrib_schemas"};
Name n_load_schemas_from_path{"load_schemas_from_path"};
Name n_extend{"extend"};
Name n_BuildSchemasManager{"BuildSchemasManager"};
Name n_ClassSchema{"ClassSchema"};
Name n_TYPE_SCHEMAS_PATH{"TYPE_SCHEMAS_PATH"};
Name n_CORE_SCHEMAS_PATH{"CORE_SCHEMAS_PATH"};
Name n_APP{"APP"};

// kw_enrich passes the four loaded schema lists to enrich_configs by keyword. kw_record names the
// two arguments of each ClassSchema that the generator yields.
Kw kw_enrich{"type_schemas", "core_schemas", "contrib_schemas", "user_schemas"};
Kw kw_record{"object_schema", "type"};

VK_BODY Ret init(Frame &f) {
    // f[1] and f[2] are schemas_root_path and module_type; module_type defaults to
    // ModuleTypes.APP. Later methods read both as plain attributes.
    TRY(set_attr(f[0], n_schemas_root_path, f[1]));
    TRY(set_attr(f[0], n_module_type, f[2]));
    return nb::none();
}

// for object_schema in self._enriched_user_schemas():
//     yield ClassSchema(object_schema=object_schema, type=self.module_type)
struct IterAppSchemas final : GenBody {
    nb::object fn;    // the generator function: its globals are the module's
    PyObject *a[1];   // self, owned
    nb::object it;    // what the loop reads, once started: an exact list, or an iterator
    Py_ssize_t index = -1;  // next index into the list; -1: `it` is an iterator

    // self is held by a new reference, so the generator keeps the instance alive after
    // iter_app_schemas returns. The destructor releases it.
    IterAppSchemas(Frame &f) : fn(nb::borrow((PyObject *) f.fn)), a{Py_NewRef(f.self().ptr())} {}
    ~IterAppSchemas() override { Py_XDECREF(a[0]); }

    // The loop's next item, or nullptr: with an error set, or at the end.
    // An exact list is read by index, as its own iterator reads it.
    PyObject *next_item() {
        if (index < 0) return iter_next(it.ptr());
        // The index advances only after a successful read. Items appended during iteration are
        // still visited, as with the list's own iterator. The returned reference is new and owned
        // by the caller.
        if (index < PyList_GET_SIZE(it.ptr())) return Py_NewRef(PyList_GET_ITEM(it.ptr(), index++));
        return nullptr;
    }

    Ret next() override {
        Frame fr{(Function *) fn.ptr(), a};
        // The work starts on the first next call, not when iter_app_schemas is called. Loading and
        // enrichment run lazily, so their errors surface on the first iteration.
        if (!it.ptr()) {
            nb::object schemas = TRY(call_method(fr.self(), n__enriched_user_schemas, {}));
            // An exact list is read by index without an iterator object. List subclasses and other
            // iterables go through PyObject_GetIter.
            if (PyList_CheckExact(schemas.ptr())) {
                it = std::move(schemas);
                index = 0;
            } else {
                it = TRY(check(PyObject_GetIter(schemas.ptr())));
            }
        }
        PyObject *item = next_item();
        if (!item) {
            // Running off the end of the list sets no error. Only the iterator path can return
            // null because of a failure, so only it checks PyErr_Occurred.
            if (index < 0 && PyErr_Occurred()) return {};
            return GenBody::done();
        }
        nb::object object_schema = nb::steal(item);
        nb::object record_cls = TRY(fr.g(n_ClassSchema));
        // module_type is reread for each item, so a change made mid-iteration affects the items
        // that follow.
        nb::object module_type = TRY(attr(fr.self(), n_module_type));
        return call(record_cls, {object_schema, module_type}, &kw_record);
    }

    // Traversal reports every owned reference, letting the collector find cycles through self or
    // the list being read.
    int traverse(visitproc visit, void *arg) override {
        Py_VISIT(fn.ptr());
        Py_VISIT(a[0]);
        Py_VISIT(it.ptr());
        return 0;
    }
};

// The generator object owns the IterAppSchemas state, and each step calls its next.
VK_BODY Ret iter_app_schemas(Frame &f) { return make_generator(f, std::make_unique<IterAppSchemas>(f)); }

// self.<name>(<global>), the method looked up before its argument.
Ret load_from_global(Frame &f, Name &global) {
    // The attribute is looked up before the global is read, as in Python's evaluation of
    // self._load_schemas(GLOBAL). A failing lookup therefore leaves the global unread.
    nb::object load = TRY(attr(f.self(), n__load_schemas));
    nb::object path = TRY(f.g(global));
    return call(load, {path});
}

VK_BODY Ret enriched_user_schemas(Frame &f) {
    nb::handle self = f.self();
    // enrich_configs is fetched first. The lists are then loaded in the order type, core, contrib
    // and user, and the first load that raises stops the rest.
    nb::object enrich = TRY(attr(self, n_enrich_configs));
    nb::object type_schemas = TRY(load_from_global(f, n_TYPE_SCHEMAS_PATH));
    nb::object core_schemas = TRY(load_from_global(f, n_CORE_SCHEMAS_PATH));
    nb::object contrib_schemas = TRY(call_method(self, n__load_contrib_schemas, {}));
    nb::object load = TRY(attr(self, n__load_schemas));
    nb::object root_path = TRY(attr(self, n_schemas_root_path));
    nb::object user_schemas = TRY(call(load, {root_path}));
    nb::object result = TRY(call(enrich, {type_schemas, core_schemas, contrib_schemas, user_schemas}, &kw_enrich));
    nb::object items[4];
    // The enrichment result is unpacked into four items. Only the fourth, the enriched user
    // schemas, is returned, and ret_check requires it to be a list.
    TRY(unpack(result, items));
    return items[3];
}

VK_BODY Ret load_schemas(Frame &f) {
    nb::object manager = TRY(f.g(n_BuildSchemasManager));
    nb::object schemas = TRY(call_method(manager, n_load_schemas_from_path, {f[0]}));
    // f[0] is schemas_path, since the method is static. PySequence_List copies whatever iterable
    // the manager returns into a new list.
    return check(PySequence_List(schemas.ptr()));
}

VK_BODY Ret load_contrib_schemas(Frame &f) {
    nb::object result = TRY(check(PyList_New(0)));
    // For each contrib models path, _load_schemas is looked up again and its list is appended
    // through result.extend. Contrib schemas therefore keep the order in which the paths are
    // visited.
    TRY(for_each_contrib_models_path(f, [&](nb::handle models_path) -> Status {
        nb::object load = TRY(attr(f.self(), n__load_schemas));
        nb::object schemas = TRY(call(load, {models_path}));
        TRY(call_method(result, n_extend, {schemas}));
        return true;
    }));
    return result;
}

}  // namespace

VK_MODULE(plindar) {
    mod.import_as("importlib", "importlib");
    mod.import_from("abc", {"ABC", "abstractmethod"});
    mod.import_from("collections.abc", {"Iterator"});
    mod.import_from("pathlib", {"Path"});
    mod.import_from("vaskor_models.schemas.manager", {"BuildSchemasManager"});
    mod.import_from("vaskor_models.schemas.mixins.enrich_schemas_mixin", {"EnrichSchemasMixin"});
    mod.import_from("vaskor_utils.models.data_models.schema", {"ObjectSchema"});
    mod.import_from("vaskor.configs.constants", {"CORE_SCHEMAS_PATH", "TYPE_SCHEMAS_PATH"});
    mod.import_from("vaskor.configs.main", {"settings"});
    mod.import_from("vaskor.migration.bemrith", {"ClassSchema", "ModuleTypes"});

    constexpr const char *kIter = "Iterator[ClassSchema]";
    constexpr const char *kSchemas = "list[ObjectSchema]";

    // The abstract interface requires only iter_app_schemas.
    ClassBuilder(mod, "BaseClassSchemaLoader", {mod.get("ABC")})
        .def({.name = "iter_app_schemas", .params = {{"self"}}, .ret = kIter, .kind = Kind::Abstract})
        .finish();

    nb::object app = must(attr(mod.get("ModuleTypes"), n_APP));
    // EnrichSchemasMixin comes before the abstract base in the bases, so its attributes take
    // precedence in lookup.
    ClassBuilder(mod, "JsonClassSchemaLoader", {mod.get("EnrichSchemasMixin"), mod.get("BaseClassSchemaLoader")},
                 "Loads and enriches JSON class schemas from a specified root path.\n"
                 "\n"
                 "    Attributes:\n"
                 "        schemas_root_path (Path): The root path of the JSON schema files.\n"
                 "        module_type (ModuleTypes): The type of module the schemas belong to.\n"
                 "    ")
        .def({.name = "__init__",
              .params = {{"self"}, {"schemas_root_path", "Path"}, {"module_type", "ModuleTypes", T::Any, false, app}},
              .ret = "None",
              .body = body<init>})
        .def({.name = "iter_app_schemas",
              .params = {{"self"}},
              .ret = kIter,
              .doc = "Iterates over the application schemas.\n"
                     "\n"
                     "        Yields:\n"
                     "            ClassSchema: The next class schema in the iteration.\n"
                     "        ",
              .body = body<iter_app_schemas>,
              .locals = {"object_schema"},
              .generator = true})
        .def({.name = "_enriched_user_schemas",
              .params = {{"self"}},
              .ret = kSchemas,
              .ret_check = T::List,
              .body = body<enriched_user_schemas>,
              .locals = {"_", "_core", "_contrib", "_enriched_user_schemas"}})
        .def({.name = "_load_schemas",
              .params = {{"schemas_path", "Path"}},
              .ret = kSchemas,
              .body = body<load_schemas>,
              .kind = Kind::Static})
        .def({.name = "_load_contrib_schemas",
              .params = {{"self"}},
              .ret = kSchemas,
              .body = body<load_contrib_schemas>,
              .locals = {"result", "contrib_path", "module_path", "_", "models_path"}})
        .finish();
}
