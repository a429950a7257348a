// vaskor.migration.bemrith: the records and text enumerations that the
// migration engine passes between its modules and to the host.
#include "vk.hpp"

using namespace vk;

namespace {

// Interned attribute name read by is_initial; it must match the number field declared on
// MigrationFile below.
Name n_number{"number"};

// MigrationFile.is_initial: `self.number == 0`, the comparison's result as is.
VK_BODY Ret is_initial(Frame &f) {
    // Reads number from the instance the property was accessed on; a failed lookup ends the call
    // before any comparison is made.
    nb::object number = TRY(attr(f.self(), n_number));
    // Migration 0 is the initial one: number 0 gives True, while 1 or 12 give False.
    return eq_value<0>(number);
}

}  // namespace

// Module init that builds the records shared by the migration engine. The imports come first
// because the annotation strings below name Path, Model, Address, ObjectSchema, PropertyData and
// SchemaTypes. Each enum or record is created before any record whose annotations name it.
VK_MODULE(bemrith) {
    mod.import_from("dataclasses", {"dataclass"});
    mod.import_from("enum", {"Enum"});
    mod.import_from("pathlib", {"Path"});
    mod.import_from("vaskor_models.classes.model", {"Model"});
    mod.import_from("vaskor_utils.models.data_models.address", {"Address"});
    mod.import_from("vaskor_utils.models.data_models.schema", {"ObjectSchema", "PropertyData"});
    mod.import_from("vaskor_utils.models.enums", {"SchemaTypes"});

    // One None object is reused as the default of every field annotated with | None in this
    // module. These are CheckClassResult.instance, the three optional MigrationFile fields and
    // both MigrateOperation schemas.
    nb::object none = nb::none();

    // Text enumeration whose member names equal their values, so looking up the value 'CREATE'
    // gives the same member as Action.CREATE.
    mod.text_enum("Action",
                  "Enumeration for different types of actions.\n"
                  "\n"
                  "    Attributes:\n"
                  "        CREATE: Represents a create action.\n"
                  "        UPDATE: Represents an update action.\n"
                  "        NO_ACTION: Represents no action.\n"
                  "    ",
                  {{"CREATE", "CREATE"}, {"UPDATE", "UPDATE"}, {"NO_ACTION", "NO_ACTION"}});

    // Neither field has a default, so every ClassSaveResult names both the Action taken and the
    // saved Model.
    ClassBuilder(mod, "ClassSaveResult",
                 {},
                 "Data class representing the result of a class save operation.\n"
                 "\n"
                 "    Attributes:\n"
                 "        action (Action): The action performed during the save operation.\n"
                 "        instance (Model): The model instance that was saved.\n"
                 "    ",
                 true)
        .ann("action", "Action")
        .ann("instance", "Model")
        .finish_dataclass();

    // Built without a docstring. instance defaults to None, so this record can be made with only
    // an action, while ClassSaveResult always requires an instance.
    ClassBuilder(mod, "CheckClassResult", {}, nullptr, true)
        .ann("action", "Action")
        .ann("instance", "Model | None", none)
        .finish_dataclass();

    // is_updated and class_instance are both required, and positional construction takes them in
    // that order.
    ClassBuilder(mod, "ClassUpdateResult", {},
                 "Data class representing the result of a class update operation.\n"
                 "\n"
                 "    Attributes:\n"
                 "        is_updated (bool): Indicates whether the class was updated.\n"
                 "        class_instance (Model): The model instance that was updated.\n"
                 "    ",
                 true)
        .ann("is_updated", "bool")
        .ann("class_instance", "Model")
        .finish_dataclass();

    // Three required fields. Positional construction follows the order class_instance,
    // is_table_created, is_data_migrated, so reordering the annotations changes the meaning of
    // positional calls.
    ClassBuilder(mod, "MigrateResult", {},
                 "Data class representing the result of a migration operation.\n"
                 "\n"
                 "    Attributes:\n"
                 "        class_instance (Model): The model instance that was migrated.\n"
                 "        is_table_created (bool): Indicates whether the table was created during the migration.\n"
                 "        is_data_migrated (bool): Indicates whether the data was migrated.\n"
                 "    ",
                 true)
        .ann("class_instance", "Model")
        .ann("is_table_created", "bool")
        .ann("is_data_migrated", "bool")
        .finish_dataclass();

    // Module kinds used by MigrationFile.type and ClassSchema.type; names and values are identical
    // strings.
    mod.text_enum("ModuleTypes",
                  "Enumeration for different types of modules.\n"
                  "\n"
                  "    Attributes:\n"
                  "        APP: Represents the application module.\n"
                  "        CORE: Represents a core module.\n"
                  "        CONTRIB: Represents a contributed module.\n"
                  "    ",
                  {{"APP", "APP"}, {"CORE", "CORE"}, {"CONTRIB", "CONTRIB"}});

    // The three required fields must stay ahead of the three None-defaulted ones, because a
    // dataclass rejects a field without a default that follows one with a default. is_initial is
    // attached as a read-only property computed from number; it is not stored.
    ClassBuilder(mod, "MigrationFile", {},
                 "Data class representing a migration file.\n"
                 "\n"
                 "    Attributes:\n"
                 "        path (Path): The file path of the migration.\n"
                 "        type (ModuleTypes): The type of module the migration belongs to.\n"
                 "        number (int): The migration number.\n"
                 "        module (str | None): The name of the module the migration belongs to, if any.\n"
                 "        applied_at (float | None): The timestamp when the migration was applied, if any.\n"
                 "        stored_address (Address | None): The address of the stored record of the applied migration, if any.\n"
                 "    ",
                 true)
        .ann("path", "Path")
        .ann("type", "ModuleTypes")
        .ann("number", "int")
        .ann("module", "str | None", none)
        .ann("applied_at", "float | None", none)
        .ann("stored_address", "Address | None", none)
        .def({.name = "is_initial",
              .params = {{"self"}},
              .ret = "bool",
              .doc = "Indicates whether this migration is the initial migration.\n"
                     "\n"
                     "        Returns:\n"
                     "            bool: True if this is the initial migration, False otherwise.\n"
                     "        ",
              .body = body<is_initial>,
              .kind = Kind::Property})
        .finish_dataclass();

    // Pairs an ObjectSchema with the module kind it belongs to; both fields are required.
    ClassBuilder(mod, "ClassSchema", {},
                 "Data class representing a class schema.\n"
                 "\n"
                 "    Attributes:\n"
                 "        object_schema (ObjectSchema): The object schema of the class.\n"
                 "        type (ModuleTypes): The type of module the class belongs to.\n"
                 "    ",
                 true)
        .ann("object_schema", "ObjectSchema")
        .ann("type", "ModuleTypes")
        .finish_dataclass();

    // Operation kinds recorded in MigrateOperation.type, with values equal to the member names.
    mod.text_enum("OperationTypes",
                  "Enumeration for different types of operations.\n"
                  "\n"
                  "    Attributes:\n"
                  "        CREATE_CLASS: Represents the creation of a class.\n"
                  "        UPDATE_CLASS: Represents the update of a class.\n"
                  "        DELETE_CLASS: Represents the deletion of a class.\n"
                  "    ",
                  {{"CREATE_CLASS", "CREATE_CLASS"},
                   {"UPDATE_CLASS", "UPDATE_CLASS"},
                   {"DELETE_CLASS", "DELETE_CLASS"}});

    // type, class_name and schema_type are required. old_schema and new_schema default to None, so
    // either may be left out, and each accepts an ObjectSchema or a PropertyData.
    ClassBuilder(mod, "MigrateOperation", {},
                 "Data class representing a migration operation.\n"
                 "\n"
                 "    Attributes:\n"
                 "        type (OperationTypes): The type of operation.\n"
                 "        class_name (str): The name of the class concerned.\n"
                 "        schema_type (SchemaTypes): The schema type of the class.\n"
                 "        old_schema (ObjectSchema | PropertyData | None): The schema before the change, if any.\n"
                 "        new_schema (ObjectSchema | PropertyData | None): The schema after the change, if any.\n"
                 "    ",
                 true)
        .ann("type", "OperationTypes")
        .ann("class_name", "str")
        .ann("schema_type", "SchemaTypes")
        .ann("old_schema", "ObjectSchema | PropertyData | None", none)
        .ann("new_schema", "ObjectSchema | PropertyData | None", none)
        .finish_dataclass();

    // The only enumeration here whose values differ from its names. Lookup by value takes the
    // lowercase text, so MigrationDirection('forward') gives FORWARD, while
    // MigrationDirection('FORWARD') raises ValueError.
    mod.text_enum("MigrationDirection",
                  "Enumeration for the direction of a migration.\n"
                  "\n"
                  "    Attributes:\n"
                  "        FORWARD: Represents a forward migration.\n"
                  "        BACKWARD: Represents a backward migration.\n"
                  "    ",
                  {{"FORWARD", "forward"}, {"BACKWARD", "backward"}});

    // Pairs the direction with the MigrationFile that was run; both fields are required.
    ClassBuilder(mod, "MigrationResult", {},
                 "Data class representing the result of a migration.\n"
                 "\n"
                 "    Attributes:\n"
                 "        direction (MigrationDirection): The direction of the migration.\n"
                 "        migration (MigrationFile): The migration file that was run.\n"
                 "    ",
                 true)
        .ann("direction", "MigrationDirection")
        .ann("migration", "MigrationFile")
        .finish_dataclass();
}
