// vaskor.migration.migrations: the operations that migrations are made of and
// the holder of a migration's operations.
#include "vk.hpp"

using namespace vk;

namespace {

Name n_ObjectSchema{"ObjectSchema"};
Name n_schemas{"schemas"};
// The executor method that forward_schema calls. It is the same for every schema operation and is
// not read from a per-class name.
Name n_forward_schema{"forward_schema"};
Name n_forward_method_name{"forward_method_name"};
Name n_backward_method_name{"backward_method_name"};
Name n_forward_args{"forward_args"};
Name n_backward_args{"backward_args"};
Name n_forward_migration{"forward_migration"};
Name n_backward_migration{"backward_migration"};

constexpr const char *kExecutor = "BaseMigrationExecutor";
constexpr const char *kSchemaDict = "dict[str, Any]";
// Annotation text for the two MigrateData callables; MigrationSchemas is defined in this module.
constexpr const char *kMigrationCallable = "Callable[[MigrationSchemas | BaseMigrationSchemas], None]";

// ObjectSchema(**schema), made once when the operation is built.
Ret schema_object(Frame &f, nb::handle schema) {
    nb::object object_schema = TRY(f.g(n_ObjectSchema));
    return call_kwargs(object_schema, schema);
}

// executor.<self.<method_attr>>(executor.schemas, *self.<args_attr>)
Ret run_named(Frame &f, Name &method_attr, Name &args_attr) {
    nb::handle self = f[0], executor = f[1];
    // Read from the instance, which falls back to the class-level text that the loop below sets
    // for each subclass.
    nb::object method_name = TRY(attr(self, method_attr));
    nb::object method = TRY(attr(executor, method_name));
    nb::object schemas = TRY(attr(executor, n_schemas));
    nb::object args = TRY(attr(self, args_attr));
    TRY(call_star(method, schemas, args));
    return nb::none();
}

VK_BODY Ret op_forward(Frame &f) { return run_named(f, n_forward_method_name, n_forward_args); }
VK_BODY Ret op_backward(Frame &f) { return run_named(f, n_backward_method_name, n_backward_args); }

// Always calls executor.forward_schema with forward_args, so CreateClass passes three values but
// DeleteClass passes only class_name and schema_type.
VK_BODY Ret op_forward_schema(Frame &f) {
    nb::handle self = f[0], executor = f[1];
    nb::object method = TRY(attr(executor, n_forward_schema));
    nb::object schemas = TRY(attr(executor, n_schemas));
    nb::object args = TRY(attr(self, n_forward_args));
    TRY(call_star(method, schemas, args));
    return nb::none();
}

// The new schema dict is converted once. The backward list leaves it out, matching delete_class,
// which takes no object schema.
VK_BODY Ret create_init(Frame &f) {
    nb::handle self = f[0], class_name = f[1], new_schema = f[2], schema_type = f[3];
    nb::object obj = TRY(schema_object(f, new_schema));
    nb::object forward_args = TRY(list_of({class_name, obj, schema_type}));
    TRY(set_attr(self, n_forward_args, forward_args));
    nb::object backward_args = TRY(list_of({class_name, schema_type}));
    TRY(set_attr(self, n_backward_args, backward_args));
    return nb::none();
}

// Both schemas are converted and both directions go through update_class: forward applies the new
// ObjectSchema and backward reapplies the old one.
VK_BODY Ret update_init(Frame &f) {
    nb::handle self = f[0], class_name = f[1], old_schema = f[2], new_schema = f[3], schema_type = f[4];
    nb::object new_obj = TRY(schema_object(f, new_schema));
    nb::object forward_args = TRY(list_of({class_name, new_obj, schema_type}));
    TRY(set_attr(self, n_forward_args, forward_args));
    nb::object old_obj = TRY(schema_object(f, old_schema));
    nb::object backward_args = TRY(list_of({class_name, old_obj, schema_type}));
    TRY(set_attr(self, n_backward_args, backward_args));
    return nb::none();
}

// Mirror of CreateClass: forward deletes with just class_name and schema_type, while the old
// schema is converted so that backward can recreate the class.
VK_BODY Ret delete_init(Frame &f) {
    nb::handle self = f[0], class_name = f[1], old_schema = f[2], schema_type = f[3];
    nb::object forward_args = TRY(list_of({class_name, schema_type}));
    TRY(set_attr(self, n_forward_args, forward_args));
    nb::object old_obj = TRY(schema_object(f, old_schema));
    nb::object backward_args = TRY(list_of({class_name, old_obj, schema_type}));
    TRY(set_attr(self, n_backward_args, backward_args));
    return nb::none();
}

// Stores the two callables as given; they are called only later, by forward and backward.
VK_BODY Ret data_init(Frame &f) {
    TRY(set_attr(f[0], n_forward_migration, f[1]));
    TRY(set_attr(f[0], n_backward_migration, f[2]));
    return nb::none();
}

// Calls the named stored callable with executor.schemas as its single argument, discards its
// return value and returns None.
Ret data_run(Frame &f, Name &callable) {
    nb::object fn = TRY(attr(f[0], callable));
    nb::object schemas = TRY(attr(f[1], n_schemas));
    TRY(call(fn, {schemas}));
    return nb::none();
}

VK_BODY Ret data_forward(Frame &f) { return data_run(f, n_forward_migration); }
VK_BODY Ret data_backward(Frame &f) { return data_run(f, n_backward_migration); }

// Every run method takes self and an executor. The kind defaults to an ordinary method; Operation
// passes Kind::Abstract.
FuncDef run_method(const char *name, BodyRef body, const char *doc, Kind kind = Kind::Method) {
    return {.name = name,
            .params = {{"self"}, {"executor", kExecutor}},
            .ret = "None",
            .doc = doc,
            .body = body,
            .kind = kind};
}

// Shared Attributes section that operation_doc appends to SchemaOperation and to each of
// CreateClass, UpdateClass and DeleteClass.
const char *kSchemaOperationAttributes =
    "\n"
    "    Attributes:\n"
    "        forward_args (list[Any]): Arguments for the forward method.\n"
    "        backward_args (list[Any]): Arguments for the backward method.\n"
    "        forward_method_name (str): Name of the executor method called by the forward operation.\n"
    "        backward_method_name (str): Name of the executor method called by the backward operation.\n"
    "    ";

std::string operation_doc(const char *summary) { return std::string(summary) + "\n" + kSchemaOperationAttributes; }

}  // namespace

VK_MODULE(migrations) {
    mod.import_from("abc", {"ABC", "abstractmethod"});
    mod.import_from("collections.abc", {"Callable"});
    mod.import_from("typing", {"Any"});
    mod.import_from("vaskor_utils.models.data_models.schema", {"ObjectSchema"});
    mod.import_from("vaskor_utils.models.enums", {"SchemaTypes"});
    mod.import_from("vaskor.migration.base_migration_schemas",
                    {"BaseMigrationSchemas", "DefaultMigrationSchemas"});
    mod.import_from("vaskor.migration.executors.base", {"BaseMigrationExecutor"});

    // Abstract base whose three methods all take an executor and are marked Kind::Abstract.
    nb::object Operation = ClassBuilder(mod, "Operation", {mod.get("ABC")})
                               .def(run_method("forward", BodyRef{}, nullptr, Kind::Abstract))
                               .def(run_method("forward_schema", BodyRef{}, nullptr, Kind::Abstract))
                               .def(run_method("backward", BodyRef{}, nullptr, Kind::Abstract))
                               .finish();

    std::string schema_op_doc = operation_doc("Base class for schema operations.");
    // The four annotated fields have no defaults here. Each subclass supplies the method names as
    // class-level constants and fills the two argument lists in its __init__.
    nb::object SchemaOperation =
        ClassBuilder(mod, "SchemaOperation", {Operation}, schema_op_doc.c_str(), true)
            .ann("forward_args", "list[Any]")
            .ann("backward_args", "list[Any]")
            .ann("forward_method_name", "str")
            .ann("backward_method_name", "str")
            .def(run_method("forward", body<op_forward>, "Executes the forward operation."))
            .def(run_method("forward_schema", body<op_forward_schema>, "Executes the forward schema operation."))
            .def(run_method("backward", body<op_backward>, "Executes the backward operation."))
            .finish();

    // One row per concrete schema operation: forward and backward are executor method names,
    // params is the __init__ signature and init is its body.
    struct SchemaOp {
        const char *name, *summary, *forward, *backward;
        std::vector<Param> params;
        BodyRef init;
    };
    // CreateClass and DeleteClass swap create_class and delete_class, so each undoes the other.
    // UpdateClass uses update_class in both directions and differs only in which schema it passes.
    const SchemaOp ops[] = {
        {"CreateClass",
         "Represents an operation to create a class schema.",
         "create_class",
         "delete_class",
         {{"self"},
          {"class_name", "str", T::Str},
          {"new_schema", kSchemaDict, T::Dict},
          {"schema_type", "SchemaTypes"}},
         body<create_init>},
        {"UpdateClass",
         "Represents an operation to update a class schema.",
         "update_class",
         "update_class",
         {{"self"},
          {"class_name", "str", T::Str},
          {"old_schema", kSchemaDict, T::Dict},
          {"new_schema", kSchemaDict, T::Dict},
          {"schema_type", "SchemaTypes"}},
         body<update_init>},
        {"DeleteClass",
         "Represents an operation to delete a class schema.",
         "delete_class",
         "create_class",
         {{"self"},
          {"class_name", "str", T::Str},
          {"old_schema", kSchemaDict, T::Dict},
          {"schema_type", "SchemaTypes"}},
         body<delete_init>},
    };
    // doc lives for one iteration and the builder chain finishes inside that iteration, so its
    // c_str pointer stays valid through finish().
    for (const SchemaOp &op : ops) {
        std::string doc = operation_doc(op.summary);
        ClassBuilder(mod, op.name, {SchemaOperation}, doc.c_str(), true)
            .ann("forward_method_name", "str", text_constant(op.forward))
            .ann("backward_method_name", "str", text_constant(op.backward))
            .def({.name = "__init__", .params = op.params, .ret = "None", .body = op.init})
            .finish();
    }

    // Adds nothing to DefaultMigrationSchemas; this name is used in the callable annotations and
    // in noop's parameter.
    ClassBuilder(mod, "MigrationSchemas", {mod.get("DefaultMigrationSchemas")}).finish();

    // forward and backward call the stored callables with executor.schemas. noop is static and
    // takes a single schemas argument, the same shape as those callables. forward_schema is
    // declared without a body.
    ClassBuilder(mod, "MigrateData", {Operation},
                 "Represents a data migration operation.\n"
                 "\n"
                 "    Attributes:\n"
                 "        forward_migration (Callable[[MigrationSchemas | BaseMigrationSchemas], None]): The forward data "
                 "migration callable.\n"
                 "        backward_migration (Callable[[MigrationSchemas | BaseMigrationSchemas], None]): The backward data "
                 "migration callable.\n"
                 "    ")
        .def({.name = "noop",
              .params = {{"schemas", "MigrationSchemas"}},
              .ret = "None",
              .kind = Kind::Static})
        .def({.name = "__init__",
              .params = {{"self"}, {"forward_migration", kMigrationCallable}, {"backward_migration", kMigrationCallable}},
              .ret = "None",
              .body = body<data_init>})
        .def(run_method("forward", body<data_forward>, "Executes the forward data migration."))
        .def(run_method("backward", body<data_backward>, "Executes the backward data migration."))
        .def(run_method("forward_schema", BodyRef{}, "No-op for forward schema in data migration."))
        .finish();

    // operations is only an annotation here, with no default value.
    ClassBuilder(mod, "Migration", {},
                 "Represents a collection of migration operations.\n"
                 "\n"
                 "    Attributes:\n"
                 "        operations (list[Operation]): The list of migration operations.\n"
                 "    ",
                 true)
        .ann("operations", "list[Operation]")
        .finish();
}
