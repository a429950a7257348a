// vaskor.migration.executors.drovane: the executor that applies schema
// operations to the in-memory class registry.
#include "vk.hpp"

using namespace vk;

namespace {

// Attribute names that __init__ stores on the executor and that create_class and flush_buffer read
// back.
Name n_schemas{"schemas"};
Name n_do_fetch_latest_version{"do_fetch_latest_version"};
Name n___init__{"__init__"};
Name n_SchemaTypes{"SchemaTypes"};
Name n_TYPE{"TYPE"};
Name n_BaseClasses{"BaseClasses"};
Name n_OBJECT{"OBJECT"};
Name n_Versions{"Versions"};
Name n_ALL{"ALL"};
Name n_LAKEHOUSE_DB_ALIAS{"LAKEHOUSE_DB_ALIAS"};
Name n_register_model_version{"register_model_version"};
Name n_register_model{"register_model"};
Name n_compile_buffered_classes{"compile_buffered_classes"};
Name n_buffer_class_migration{"buffer_class_migration"};
Name n_unregister_model{"unregister_model"};
Name n__buffer{"_buffer"};
Name n__resolve_base_class_name{"_resolve_base_class_name"};
Name n_meta_class{"meta_class"};
Name n_get_model{"get_model"};
Name n_objects{"objects"};
Name n_using{"using"};
Name n_filter{"filter"};
Name n_execute{"execute"};
Name n_get_metadata{"get_metadata"};
Name n_address{"address"};
Name n_object_version{"object_version"};
// Passed as class_version when create_class registers a TYPE schema straight away.
Name s_empty{""};

// Each Kw names the trailing arguments of a call, matched from the end. kw_version turns two
// arguments into class_name= and class_version=, while kw_meta_class keeps the first of two
// arguments positional and passes the second as meta_class=.
Kw kw_version{"class_name", "class_version"};
Kw kw_register{"class_name", "object_schema", "schema_type"};
Kw kw_meta_class{"meta_class"};
// flush_buffer passes Versions.ALL, the class name and Versions.ALL against these names. The
// resulting filter is _address__class_version=ALL, _address__object_id=class_name,
// _address__object_version=ALL.
Kw kw_lookup{"_address__class_version", "_address__object_id", "_address__object_version"};

// Stores schemas and do_fetch_latest_version on self, then runs the base initializer with no
// arguments, so neither value is passed through to the base.
VK_BODY Ret init(Frame &f) {
    TRY(set_attr(f[0], n_schemas, f[1]));
    TRY(set_attr(f[0], n_do_fetch_latest_version, f[2]));
    TRY(f.super_call(n___init__, {}));
    return nb::none();
}

// Shared by update_class and by create_class's fallback. It hands class_name, object_schema and
// schema_type (frame slots 2 to 4) to self.buffer_class_migration and leaves the schemas argument
// unused.
VK_BODY Ret buffer(Frame &f) {
    TRY(call_method(f[0], n_buffer_class_migration, {f[2], f[3], f[4]}));
    return nb::none();
}

// Registers straight away only a TYPE schema whose class is not BaseClasses.OBJECT. For example,
// schema_type TYPE and class Foo become self.schemas.register_model_version(class_name='Foo',
// class_version=''), on the registry stored on self. Every other case, including OBJECT itself and
// any schema that is not TYPE, is buffered exactly as update_class does and waits for
// flush_buffer.
VK_BODY Ret create_class(Frame &f) {
    nb::handle class_name = f[2], schema_type = f[4];
    nb::object schema_types = TRY(f.g(n_SchemaTypes));
    nb::object type = TRY(attr(schema_types, n_TYPE));
    if (TRY(eq(schema_type, type))) {
        nb::object base_classes = TRY(f.g(n_BaseClasses));
        nb::object object = TRY(attr(base_classes, n_OBJECT));
        if (TRY(text_ne(class_name, object))) {
            nb::object schemas = TRY(attr(f[0], n_schemas));
            TRY(call_method(schemas, n_register_model_version, {class_name, s_empty}, &kw_version));
            return nb::none();
        }
    }
    return buffer(f);
}

// Unlike create_class, this acts at once on the schemas argument (frame slot 1) rather than on
// self.schemas; nothing is buffered.
VK_BODY Ret delete_class(Frame &f) {
    TRY(call_method(f[1], n_unregister_model, {f[2]}));
    return nb::none();
}

// Runs in three stages over self._buffer, where each item holds class_name, object_schema and
// schema_type. It registers every buffered class, compiles them once, and then, only when
// do_fetch_latest_version is true, registers every stored version of each class except
// BaseClasses.OBJECT. Both loops reuse the entry array, so each unpack overwrites the previous
// item.
VK_BODY Ret flush_buffer(Frame &f) {
    nb::handle self = f[0];
    nb::object entry[3];
    {
        nb::object buffered = TRY(attr(self, n__buffer));
        TRY(for_each(buffered, [&](nb::handle item) -> Status {
            TRY(unpack(item, entry));
            nb::object schemas = TRY(attr(self, n_schemas));
            TRY(call_method(schemas, n_register_model, {entry[0], entry[1], entry[2]}, &kw_register));
            return true;
        }));
    }
    {
        nb::object schemas = TRY(attr(self, n_schemas));
        // Compilation happens once, after all buffered classes are registered, and runs whether or
        // not versions are fetched afterwards.
        TRY(call_method(schemas, n_compile_buffered_classes, {}));
    }
    {
        nb::object do_fetch = TRY(attr(self, n_do_fetch_latest_version));
        if (!TRY(truth(do_fetch))) return nb::none();
    }

    nb::object buffered = TRY(attr(self, n__buffer));
    TRY(for_each(buffered, [&](nb::handle item) -> Status {
        TRY(unpack(item, entry));
        nb::handle class_name = entry[0], object_schema = entry[1];
        nb::object base_classes = TRY(f.g(n_BaseClasses));
        nb::object object = TRY(attr(base_classes, n_OBJECT));
        // BaseClasses.OBJECT is skipped, with the names compared as text; every other buffered
        // class goes on to the version query.
        if (!TRY(text_ne(class_name, object))) return true;
        // self._resolve_base_class_name(class_name, meta_class=object_schema.meta_class)
        nb::object resolve = TRY(attr(self, n__resolve_base_class_name));
        nb::object meta_class = TRY(attr(object_schema, n_meta_class));
        nb::object base_class_name = TRY(call(resolve, {class_name, meta_class}, &kw_meta_class));
        nb::object schemas = TRY(attr(self, n_schemas));
        nb::object base_class = TRY(call_method(schemas, n_get_model, {base_class_name}));
        // base_class.objects.using(LAKEHOUSE_DB_ALIAS).filter(...).execute(): each
        // method is looked up before its arguments are evaluated.
        nb::object objects = TRY(attr(base_class, n_objects));
        nb::object using_ = TRY(attr(objects, n_using));
        nb::object alias = TRY(f.g(n_LAKEHOUSE_DB_ALIAS));
        nb::object query = TRY(call(using_, {alias}));
        nb::object filter = TRY(attr(query, n_filter));
        nb::object versions = TRY(f.g(n_Versions));
        nb::object all_versions = TRY(attr(versions, n_ALL));
        // Versions is looked up a second time for the third keyword, keeping one global lookup per
        // argument as the filter expression reads.
        versions = TRY(f.g(n_Versions));
        nb::object all_object_versions = TRY(attr(versions, n_ALL));
        query = TRY(call(filter, {all_versions, class_name, all_object_versions}, &kw_lookup));
        nb::object class_objects = TRY(call_method(query, n_execute, {}));
        // The inner loop's status becomes the outer item's status, so a failure while registering
        // any version stops the whole flush. A class with three stored objects triggers three
        // register_model_version calls, one for each address.object_version.
        return for_each(class_objects, [&](nb::handle class_object) -> Status {
            nb::object metadata = TRY(call_method(class_object, n_get_metadata, {}));
            nb::object address = TRY(attr(metadata, n_address));
            nb::object class_version = TRY(attr(address, n_object_version));
            nb::object schemas = TRY(attr(self, n_schemas));
            TRY(call_method(schemas, n_register_model_version, {class_name, class_version}, &kw_version));
            return true;
        });
    }));
    return nb::none();
}

// Annotation text for every schemas parameter of this module's executor.
constexpr const char *kRegistry = "BaseMigrationSchemas";

}  // namespace

VK_MODULE(drovane) {
    mod.import_from("vaskor_models.querysets.executor", {"LAKEHOUSE_DB_ALIAS"});
    mod.import_from("vaskor_utils.models.data_models.enums", {"BaseClasses"});
    mod.import_from("vaskor_utils.models.data_models.schema", {"ObjectSchema"});
    mod.import_from("vaskor_utils.models.enums", {"SchemaTypes", "Versions"});
    mod.import_from("vaskor.migration.base_migration_schemas", {"BaseMigrationSchemas"});
    mod.import_from("vaskor.migration.executors.base", {"BaseMigrationExecutor"});

    // Shared by create_class and update_class, so both take the same five parameters, although
    // update_class always buffers.
    std::vector<Param> class_params = {{"self"},
                                       {"schemas", kRegistry},
                                       {"class_name", "str", T::Str},
                                       {"object_schema", "ObjectSchema"},
                                       {"schema_type", "SchemaTypes"}};
    // Builds the Args section; delete_class passes false because its signature has no
    // object_schema.
    auto args_doc = [](bool with_schema) {
        return std::string(
                   "\n"
                   "        Args:\n"
                   "            schemas (BaseMigrationSchemas): The migration schemas.\n"
                   "            class_name (str): The name of the class.\n") +
               (with_schema ? "            object_schema (ObjectSchema): The object schema of the class.\n" : "") +
               "            schema_type (SchemaTypes): The schema type of the class.\n"
               "        ";
    };
    // These doc strings live in locals until the module function returns, so the c_str pointers
    // handed to the builder stay valid through finish().
    std::string create_doc = "Creates a class in the database schema.\n" + args_doc(true);
    std::string update_doc = "Buffers the class update operation.\n" + args_doc(true);
    std::string delete_doc = "Deletes a class from the database schema.\n" + args_doc(false);

    // The executor subclasses BaseMigrationExecutor. do_fetch_latest_version defaults to True, so
    // flush_buffer queries stored versions unless the caller passes False. update_class has no
    // body of its own and reuses buffer.
    ClassBuilder(mod, "StateMigrationExecutor", {mod.get("BaseMigrationExecutor")},
                 "Executes state migrations for database schemas.\n"
                 "\n"
                 "    This class handles the creation, updating, and deletion of classes\n"
                 "    in the database schema, as well as flushing buffered migration operations.\n"
                 "\n"
                 "    Attributes:\n"
                 "        schemas (BaseMigrationSchemas): The migration schemas.\n"
                 "        do_fetch_latest_version (bool): Whether to fetch the stored versions of the flushed classes.\n"
                 "    ")
        .def({.name = "__init__",
              .params = {{"self"},
                         {"schemas", kRegistry},
                         {"do_fetch_latest_version", "bool", T::Any, true, nb::bool_(true)}},
              .ret = "None",
              .body = body<init>,
              .uses_super = true})
        .def({.name = "create_class", .params = class_params, .ret = "None", .doc = create_doc.c_str(), .body = body<create_class>})
        .def({.name = "update_class", .params = class_params, .ret = "None", .doc = update_doc.c_str(), .body = body<buffer>})
        .def({.name = "delete_class",
              .params = {{"self"}, {"schemas", kRegistry}, {"class_name", "str", T::Str}, {"schema_type", "SchemaTypes"}},
              .ret = "None",
              .doc = delete_doc.c_str(),
              .body = body<delete_class>})
        .def({.name = "flush_buffer",
              .params = {{"self"}},
              .ret = "None",
              .doc = "Flushes the migration buffer and processes the buffered classes.",
              .body = body<flush_buffer>,
              .locals = {"class_name", "object_schema", "schema_type", "_", "base_class_name", "base_class",
                         "class_objects", "class_object", "class_version"}})
        .finish();
}
