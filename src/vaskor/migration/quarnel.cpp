// vaskor.migration.quarnel: the store of applied migrations, kept as
// versioned records of the lakehouse table "Migration".
#include "vk.hpp"

using namespace vk;

namespace {

// Module globals (looked up at every use).
Name n_glue{"glue"};
Name n_json{"json"};
Name n_str{"str"};
Name n_int{"int"};
Name n_float{"float"};
Name n_LAKEHOUSE_DB_ALIAS{"LAKEHOUSE_DB_ALIAS"};
Name n_DataApplication{"DataApplication"};
Name n_METADATA_KEY{"METADATA_KEY"};
Name n_PRIMARY_PARTITION_KEY{"PRIMARY_PARTITION_KEY"};
Name n_SECONDARY_PARTITION_KEY{"SECONDARY_PARTITION_KEY"};
Name n_METADATA_TABLE_ALIAS{"METADATA_TABLE_ALIAS"};
Name n_NEXT_VERSION_FIELD{"NEXT_VERSION_FIELD"};
Name n_HistoricalSchemaVersionManager{"HistoricalSchemaVersionManager"};
Name n_CommandError{"CommandError"};
Name n_QueryError{"QueryError"};
Name n_TableSchemasManager{"TableSchemasManager"};
Name n_VaskorTransactionManager{"VaskorTransactionManager"};
Name n_Address{"Address"};
Name n_Metadata{"Metadata"};
Name n_Reference{"Reference"};
Name n_ReferenceData{"ReferenceData"};
Name n_Versions{"Versions"};
Name n_get_identifier{"get_identifier"};
Name n_settings{"settings"};
Name n_MigrationFile{"MigrationFile"};
Name n_ModuleTypes{"ModuleTypes"};
Name n_contrib_to_module_root_path{"contrib_to_module_root_path"};
Name n_map_module_type_to_schema_type{"map_module_type_to_schema_type"};

// Members of glue.
Name n_Schema{"Schema"};
Name n_PropertySchema{"PropertySchema"};
Name n_PrimaryKeyConstraint{"PrimaryKeyConstraint"};
Name n_QueryStatement{"QueryStatement"};
Name n_SchemaReference{"SchemaReference"};
Name n_Version{"Version"};
Name n_Conditions{"Conditions"};
Name n_Condition{"Condition"};
Name n_FieldReference{"FieldReference"};
Name n_Field{"Field"};
Name n_FieldLookup{"FieldLookup"};
Name n_Value{"Value"};
Name n_FilterConnector{"FilterConnector"};
Name n_DataCommand{"DataCommand"};
Name n_InsertData{"InsertData"};
Name n_Data{"Data"};
Name n_LATEST{"LATEST"};
Name n_EQ{"EQ"};
Name n_ISNULL{"ISNULL"};
Name n_OR{"OR"};

// Attributes and methods of other objects.
Name n_MIGRATION_TABLE{"MIGRATION_TABLE"};
Name n_migration_address{"migration_address"};
Name n__operation_manager{"_operation_manager"};
Name n_operation_manager{"operation_manager"};
Name n__init_migration_table{"_init_migration_table"};
Name n__build_migration_data{"_build_migration_data"};
Name n__build_migration_metadata{"_build_migration_metadata"};
Name n__save_historical_data{"_save_historical_data"};
Name n_register_table{"register_table"};
Name n_register_last_version{"register_last_version"};
Name n_query_lakehouse{"query_lakehouse"};
Name n_perform_data_command_lakehouse{"perform_data_command_lakehouse"};
Name n_get_root_transaction_id{"get_root_transaction_id"};
Name n_transaction_id{"transaction_id"};
Name n_transaction_object{"transaction_object"};
Name n_lower{"lower"};
Name n_child{"child"};
Name n_parent{"parent"};
Name n_success{"success"};
Name n_message{"message"};
Name n_exception{"exception"};
Name n_data{"data"};
Name n_APP_PATH{"APP_PATH"};
Name n_MIGRATIONS_DIRECTORY_NAME{"MIGRATIONS_DIRECTORY_NAME"};
Name n_number{"number"};
Name n_path{"path"};
Name n_name{"name"};
Name n_type{"type"};
Name n_value{"value"};
Name n_module{"module"};
Name n_applied_at{"applied_at"};
Name n_stored_address{"stored_address"};
Name n_object_id{"object_id"};
Name n_object_version{"object_version"};
Name n_class_name{"class_name"};
Name n_model_copy{"model_copy"};
Name n_model_dump{"model_dump"};
Name n_model_dump_json{"model_dump_json"};
Name n_loads{"loads"};
Name n_address{"address"};

// Texts used as keys and values.
Name s_number{"number"};
// These are the column names and dict keys of a migration row. build_migration_data writes them
// and fetch_migrations reads them back, so both must match the columns declared in
// init_migration_table.
Name s_migration_name{"migration_name"};
Name s_module_type{"module_type"};
Name s_module_name{"module_name"};
Name s_applied_at{"applied_at"};
Name s__metadata{"_metadata"};
Name s_is_deleted{"is_deleted"};
Name s_address{"address"};
Name s_prior_version{"prior_version"};
Name s_object_id{"object_id"};
Name s_object_version{"object_version"};
Name s_class_version{"class_version"};
// The prefix of the primary-key constraint name.
Name s_pk_{"pk_"};
Name s_empty{""};
// Prefixes of the error messages; raise_failed appends the result's message to them.
Name s_fetch_failed{"Failed to fetch migrations: "};
Name s_save_failed{"Failed to save historical data: "};

Kw kw_name{"name"};
Kw kw_name_child{"name", "child"};
Kw kw_name_version{"name", "version"};
Kw kw_field_table_name{"field", "table_name"};
Kw kw_field_lookup_value{"field", "lookup", "value"};
Kw kw_value{"value"};
Kw kw_connector{"connector"};
Kw kw_table_where{"table", "where"};
Kw kw_statement{"statement"};
Kw kw_command{"command"};
Kw kw_using{"using"};
Kw kw_update{"update"};
Kw kw_object_id{"object_id"};
Kw kw_ref{"ref"};
Kw kw_data{"data"};
Kw kw_schema_data{"schema", "data"};
// DataCommand receives all three values by keyword, in this order.
Kw kw_transaction{"root_transaction_id", "transaction_id", "mutations"};
Kw kw_prop{"name", "type", "required"};
Kw kw_prop_default{"name", "type", "required", "default"};
Kw kw_pk{"name", "fields"};
Kw kw_schema{"name", "version", "properties", "constraints"};
Kw kw_historical{"address", "data", "metadata"};
Kw kw_metadata{"address", "class_schema_reference", "class_schema_type", "transaction"};
// The order must match the record fields passed positionally in fetch_migrations: number, path,
// type, module, applied_at and stored address.
Kw kw_migration_file{"number", "path", "type", "module", "applied_at", "stored_address"};

// glue.<member>, glue looked up anew.
Ret glue_attr(Frame &f, Name &n) {
    // glue is read from the module globals on every call.
    nb::object glue = TRY(f.g(n_glue));
    return attr(glue, n);
}

// A new dict with one entry, used as model_copy's update argument, for example {"object_version":
// <identifier>}.
Ret dict_of(nb::handle key, nb::handle value) {
    nb::object d = TRY(check(PyDict_New()));
    TRY(check_int(PyDict_SetItem(d.ptr(), key.ptr(), value.ptr())));
    return d;
}

// raise error_type(f"{prefix}{result.message}") from result.exception
Fail raise_failed(Frame &f, Name &error_type, Name &prefix, nb::handle result) {
    // The error type is read from the globals. For a message "timeout" this raises
    // QueryError("Failed to fetch migrations: timeout"), chained from result.exception through
    // raise_from.
    nb::object type = TRY(f.g(error_type));
    nb::object message = TRY(attr(result, n_message));
    nb::object text = TRY(fstr(message));
    nb::object full = TRY(check(PyUnicode_Concat(prefix.get(), text.ptr())));
    nb::object exc = TRY(call(type, {full}));
    nb::object cause = TRY(attr(result, n_exception));
    return raise_from(exc, cause);
}

// ---------------------------------------------------------------- methods

VK_BODY Ret init(Frame &f) {
    nb::handle self = f[0];
    nb::object app_type = TRY(f.g(n_DataApplication));
    // A new DataApplication is built for each store and only its operation_manager is kept. Every
    // query and command below goes through it.
    nb::object app = TRY(call(app_type, {}));
    nb::object operation_manager = TRY(attr(app, n_operation_manager));
    TRY(set_attr(self, n__operation_manager, operation_manager));
    // The migration table is registered on every construction, after the operation manager is
    // stored.
    TRY(call_method(self, n__init_migration_table, {}));
    return nb::none();
}

// glue.PropertySchema(name=..., type=..., required=...[, default=None]); the
// column name is a module global (a data-layer constant) or a literal text.
Ret column(Frame &f, Name &name, bool global_name, Name &type, bool required, bool with_default) {
    nb::object ctor = TRY(glue_attr(f, n_PropertySchema));
    // When global_name is true, name is a module global that holds the column name. When false,
    // the Name's own text is the column name. The type is always read from the globals (str, int
    // or float).
    nb::object column_name = global_name ? TRY(f.g(name)) : nb::borrow(name.get());
    nb::object column_type = TRY(f.g(type));
    nb::handle req = required ? Py_True : Py_False;
    // with_default adds default=None. For example, applied_at gives
    // PropertySchema(name="applied_at", type=float, required=False, default=None).
    if (with_default) return call(ctor, {column_name, column_type, req, Py_None}, &kw_prop_default);
    return call(ctor, {column_name, column_type, req}, &kw_prop);
}

VK_BODY Ret init_migration_table(Frame &f) {
    nb::handle self = f[0];
    nb::object schema_type = TRY(glue_attr(f, n_Schema));
    nb::object table = TRY(attr(self, n_MIGRATION_TABLE));
    // Every column is built before the list that holds them: host code runs
    // while a column is made, and must never meet a list with empty slots.
    nb::object primary = TRY(column(f, n_PRIMARY_PARTITION_KEY, true, n_str, true, false));
    // The two partition keys and number, migration_name and module_type are required. module_name
    // and applied_at are optional with default None.
    nb::object secondary = TRY(column(f, n_SECONDARY_PARTITION_KEY, true, n_str, true, false));
    nb::object number = TRY(column(f, s_number, false, n_int, true, false));
    nb::object migration_name = TRY(column(f, s_migration_name, false, n_str, true, false));
    nb::object module_type = TRY(column(f, s_module_type, false, n_str, true, false));
    nb::object module_name = TRY(column(f, s_module_name, false, n_str, false, true));
    nb::object applied_at = TRY(column(f, s_applied_at, false, n_float, false, true));
    nb::object props =
        TRY(list_of({primary, secondary, number, migration_name, module_type, module_name, applied_at}));

    nb::object pk_type = TRY(glue_attr(f, n_PrimaryKeyConstraint));
    nb::object table_name = TRY(attr(self, n_MIGRATION_TABLE));
    nb::object lower = TRY(call_method(table_name, n_lower, {}));
    nb::object lower_text = TRY(fstr(lower));
    // Worked example: "Migration".lower() gives "migration", so pk_name is "pk_migration".
    // MIGRATION_TABLE is read through self, so a subclass override feeds both the table name and
    // the key name.
    nb::object pk_name = TRY(check(PyUnicode_Concat(s_pk_.get(), lower_text.ptr())));
    nb::object primary_key = TRY(f.g(n_PRIMARY_PARTITION_KEY));
    nb::object secondary_key = TRY(f.g(n_SECONDARY_PARTITION_KEY));
    nb::object fields = TRY(list_of({primary_key, secondary_key}));
    // A composite key over both partition columns, named by the module's constants.
    nb::object pk = TRY(call(pk_type, {pk_name, fields}, &kw_pk));
    nb::object constraints = TRY(list_of({pk}));
    // This builds Schema(name=MIGRATION_TABLE, version="", properties=the seven columns,
    // constraints=[pk]).
    nb::object schema = TRY(call(schema_type, {table, s_empty, props, constraints}, &kw_schema));

    nb::object tables_type = TRY(f.g(n_TableSchemasManager));
    nb::object tables = TRY(call(tables_type, {}));
    nb::object register_table = TRY(attr(tables, n_register_table));
    nb::object alias = TRY(f.g(n_LAKEHOUSE_DB_ALIAS));
    // The schema is registered under the lakehouse alias, passed as using=.
    TRY(call(register_table, {schema, alias}, &kw_using));
    nb::object versions_type = TRY(f.g(n_HistoricalSchemaVersionManager));
    nb::object versions = TRY(call(versions_type, {}));
    nb::object register_last = TRY(attr(versions, n_register_last_version));
    table_name = TRY(attr(self, n_MIGRATION_TABLE));
    // "" is registered as the table's last version, the same empty version the schema was built
    // with.
    TRY(call(register_last, {table_name, s_empty}));
    return nb::none();
}

// The condition on the metadata alias's next-version field.
Ret next_version_condition(Frame &f, Name &lookup, nb::handle wrapped) {
    // This builds Condition(field=FieldReference(field=Field(name=NEXT_VERSION_FIELD),
    // table_name=METADATA_TABLE_ALIAS), lookup=FieldLookup.<lookup>, value=Value(value=wrapped)).
    // A new Condition is made on each call.
    nb::object ctor = TRY(glue_attr(f, n_Condition));
    nb::object ref_type = TRY(glue_attr(f, n_FieldReference));
    nb::object field_type = TRY(glue_attr(f, n_Field));
    nb::object field_name = TRY(f.g(n_NEXT_VERSION_FIELD));
    nb::object field = TRY(call(field_type, {field_name}, &kw_name));
    nb::object table_alias = TRY(f.g(n_METADATA_TABLE_ALIAS));
    nb::object ref = TRY(call(ref_type, {field, table_alias}, &kw_field_table_name));
    nb::object lookups = TRY(glue_attr(f, n_FieldLookup));
    nb::object look = TRY(attr(lookups, lookup));
    nb::object value_type = TRY(glue_attr(f, n_Value));
    nb::object value = TRY(call(value_type, {wrapped}, &kw_value));
    return call(ctor, {ref, look, value}, &kw_field_lookup_value);
}

VK_BODY Ret fetch_migrations(Frame &f) {
    nb::handle self = f[0];

    // The record's deletion flag, inside its metadata.
    nb::object field_type = TRY(glue_attr(f, n_Field));
    // Both lookups return glue.Field. The inner Field(name="is_deleted") is nested as the child of
    // Field(name="_metadata").
    nb::object child_type = TRY(glue_attr(f, n_Field));
    nb::object child = TRY(call(child_type, {s_is_deleted}, &kw_name));
    nb::object field = TRY(call(field_type, {s__metadata, child}, &kw_name_child));
    nb::object field_child = TRY(attr(field, n_child));
    // The back-link from the child to its containing field is set only when field.child is truthy.
    if (TRY(truth(field_child))) {
        field_child = TRY(attr(field, n_child));
        TRY(set_attr(field_child, n_parent, field));
    }

    nb::object operation_manager = TRY(attr(self, n__operation_manager));
    nb::object query = TRY(attr(operation_manager, n_query_lakehouse));
    nb::object statement_type = TRY(glue_attr(f, n_QueryStatement));
    nb::object ref_type = TRY(glue_attr(f, n_SchemaReference));
    nb::object table_name = TRY(attr(self, n_MIGRATION_TABLE));
    nb::object version_type = TRY(glue_attr(f, n_Version));
    nb::object latest = TRY(attr(version_type, n_LATEST));
    nb::object table = TRY(call(ref_type, {table_name, latest}, &kw_name_version));

    nb::object where_type = TRY(glue_attr(f, n_Conditions));
    nb::object not_deleted;
    {
        nb::object ctor = TRY(glue_attr(f, n_Condition));
        nb::object ref_ctor = TRY(glue_attr(f, n_FieldReference));
        nb::object migration_table = TRY(attr(self, n_MIGRATION_TABLE));
        // The nested flag is referenced on the migration table and compared with False by EQ, so
        // rows flagged as deleted are excluded. Value is built positionally here, unlike in
        // next_version_condition.
        nb::object ref = TRY(call(ref_ctor, {field, migration_table}, &kw_field_table_name));
        nb::object lookups = TRY(glue_attr(f, n_FieldLookup));
        nb::object look = TRY(attr(lookups, n_EQ));
        nb::object value_type = TRY(glue_attr(f, n_Value));
        nb::object value = TRY(call(value_type, {Py_False}));
        not_deleted = TRY(call(ctor, {ref, look, value}, &kw_field_lookup_value));
    }
    nb::object group_type = TRY(glue_attr(f, n_Conditions));
    // A row matches when its next-version field is null (ISNULL with True) or equals "", meaning
    // no successor version is recorded for it.
    nb::object is_null = TRY(next_version_condition(f, n_ISNULL, Py_True));
    nb::object is_empty = TRY(next_version_condition(f, n_EQ, s_empty));
    nb::object connectors = TRY(glue_attr(f, n_FilterConnector));
    nb::object either = TRY(attr(connectors, n_OR));
    nb::object latest_only = TRY(call(group_type, {is_null, is_empty, either}, &kw_connector));
    // The deletion condition and the OR group are passed without a connector. The statement reads
    // SchemaReference(name=MIGRATION_TABLE, version=LATEST).
    nb::object where = TRY(call(where_type, {not_deleted, latest_only}));
    nb::object statement = TRY(call(statement_type, {table, where}, &kw_table_where));

    nb::object result = TRY(call(query, {statement}, &kw_statement));
    nb::object success = TRY(attr(result, n_success));
    // A failed query raises QueryError with the fetch prefix before any row is read.
    if (!TRY(truth(success))) return raise_failed(f, n_QueryError, s_fetch_failed, result);

    nb::object migrations = TRY(check(PyList_New(0)));
    nb::object rows = TRY(attr(result, n_data));
    // Empty or None data returns the empty list without iterating.
    if (!TRY(truth(rows))) return migrations;
    TRY(for_each(rows, [&](nb::handle row) -> Status {
        nb::object d = TRY(attr(row, n_data));
        nb::object base;
        nb::object module_name = TRY(getitem(d, s_module_name));
        // Contrib migrations resolve under contrib_to_module_root_path(module_name). App
        // migrations, whose module_name is falsy (None or ""), resolve under settings.APP_PATH /
        // settings.MIGRATIONS_DIRECTORY_NAME.
        if (TRY(truth(module_name))) {
            nb::object root_of = TRY(f.g(n_contrib_to_module_root_path));
            module_name = TRY(getitem(d, s_module_name));
            base = TRY(call(root_of, {module_name}));
        } else {
            nb::object settings = TRY(f.g(n_settings));
            nb::object app_path = TRY(attr(settings, n_APP_PATH));
            settings = TRY(f.g(n_settings));
            nb::object dir_name = TRY(attr(settings, n_MIGRATIONS_DIRECTORY_NAME));
            base = TRY(check(PyNumber_TrueDivide(app_path.ptr(), dir_name.ptr())));
        }
        // The name is released here; the record field below reads module_name from the row again.
        module_name = nb::object();
        nb::object record_type = TRY(f.g(n_MigrationFile));
        nb::object number = TRY(getitem(d, s_number));
        nb::object migration_name = TRY(getitem(d, s_migration_name));
        // Only the file name is stored, so the full path is rebuilt. For example, base /
        // "0001_init.py" gives the file inside that directory.
        nb::object path = TRY(check(PyNumber_TrueDivide(base.ptr(), migration_name.ptr())));
        nb::object module_types = TRY(f.g(n_ModuleTypes));
        nb::object module_type = TRY(getitem(d, s_module_type));
        // The stored text is turned back into a ModuleTypes member by value. This is the inverse
        // of build_migration_data storing type.value.
        nb::object type = TRY(call(module_types, {module_type}));
        nb::object module = TRY(getitem(d, s_module_name));
        nb::object applied_at = TRY(getitem(d, s_applied_at));
        nb::object address_type = TRY(f.g(n_Address));
        nb::object metadata = TRY(getitem(d, s__metadata));
        nb::object address = TRY(getitem(metadata, s_address));
        // This builds Address(**_metadata["address"]); delete_migration later versions this stored
        // address.
        nb::object stored = TRY(call_kwargs(address_type, address));
        nb::object record =
            TRY(call(record_type, {number, path, type, module, applied_at, stored}, &kw_migration_file));
        return list_append(migrations.ptr(), record.ptr());
    }));
    return migrations;
}

VK_BODY Ret save_migration(Frame &f) {
    nb::handle self = f[0], migration = f[1];
    // The data is built first. The metadata is then built with no object_id, so it gets a fresh
    // identifier and each save creates a new object.
    nb::object data = TRY(call_method(self, n__build_migration_data, {migration}));
    nb::object pair[2];
    nb::object built = TRY(call_method(self, n__build_migration_metadata, {migration}));
    // The pair holds the address model and the metadata dict.
    TRY(unpack(built, pair));
    built = nb::object();
    // The call passes address=pair[0], data and metadata=pair[1], all by keyword.
    TRY(call_method(self, n__save_historical_data, {pair[0], data, pair[1]}, &kw_historical));
    return nb::none();
}

VK_BODY Ret delete_migration(Frame &f) {
    nb::handle self = f[0], migration = f[1];
    {
        nb::object stored_address = TRY(attr(migration, n_stored_address));
        // A migration with no stored address was never saved, so it is skipped and nothing is
        // written.
        if (!TRY(truth(stored_address))) return nb::none();
    }
    nb::object data = TRY(call_method(self, n__build_migration_data, {migration}));
    nb::object stored_address = TRY(attr(migration, n_stored_address));
    nb::object copy = TRY(attr(stored_address, n_model_copy));
    nb::object get_identifier = TRY(f.g(n_get_identifier));
    nb::object version = TRY(call(get_identifier, {}));
    nb::object update = TRY(dict_of(s_object_version, version));
    // A copy of the stored address with a new object_version identifier; its object_id is
    // unchanged.
    nb::object address = TRY(call(copy, {update}, &kw_update));

    nb::object build = TRY(attr(self, n__build_migration_metadata));
    stored_address = TRY(attr(migration, n_stored_address));
    nb::object object_id = TRY(attr(stored_address, n_object_id));
    nb::object pair[2];
    // The existing object_id is passed, so the metadata keeps the same object. Only the metadata
    // half of the pair is used; the address comes from the copy above.
    nb::object built = TRY(call(build, {migration, object_id}, &kw_object_id));
    TRY(unpack(built, pair));
    built = nb::object();
    nb::object metadata = pair[1];
    stored_address = TRY(attr(migration, n_stored_address));
    nb::object prior = TRY(attr(stored_address, n_object_version));
    // metadata is the dict produced by json.loads. prior_version links it to the version being
    // replaced and is_deleted marks it. The deletion is written as a new insert, which the
    // is_deleted = False condition in fetch_migrations excludes.
    TRY(check_int(PyObject_SetItem(metadata.ptr(), s_prior_version.get(), prior.ptr())));
    TRY(check_int(PyObject_SetItem(metadata.ptr(), s_is_deleted.get(), Py_True)));
    TRY(call_method(self, n__save_historical_data, {address, data, metadata}, &kw_historical));
    return nb::none();
}

VK_BODY Ret save_historical_data(Frame &f) {
    nb::handle self = f[0], address = f[1], data = f[2], metadata = f[3];
    nb::object metadata_key = TRY(f.g(n_METADATA_KEY));
    // The caller's dict is changed in place. It gains METADATA_KEY mapped to the metadata and
    // PRIMARY_PARTITION_KEY mapped to address.object_id. PyDict_SetItem needs a dict, which the
    // T::Dict parameter check enforces.
    TRY(check_int(PyDict_SetItem(data.ptr(), metadata_key.ptr(), metadata.ptr())));
    nb::object object_id = TRY(attr(address, n_object_id));
    nb::object partition_key = TRY(f.g(n_PRIMARY_PARTITION_KEY));
    TRY(check_int(PyDict_SetItem(data.ptr(), partition_key.ptr(), object_id.ptr())));

    nb::object operation_manager = TRY(attr(self, n__operation_manager));
    nb::object perform = TRY(attr(operation_manager, n_perform_data_command_lakehouse));
    nb::object command_type = TRY(glue_attr(f, n_DataCommand));
    nb::object root_id, transaction_id;
    {
        nb::object manager_type = TRY(f.g(n_VaskorTransactionManager));
        nb::object manager = TRY(call(manager_type, {}));
        // Separate transaction manager instances supply the root id, through a method, and the
        // current transaction id, through an attribute.
        root_id = TRY(call_method(manager, n_get_root_transaction_id, {}));
    }
    {
        nb::object manager_type = TRY(f.g(n_VaskorTransactionManager));
        nb::object manager = TRY(call(manager_type, {}));
        transaction_id = TRY(attr(manager, n_transaction_id));
    }
    nb::object insert_type = TRY(glue_attr(f, n_InsertData));
    nb::object ref_type = TRY(glue_attr(f, n_SchemaReference));
    nb::object class_name = TRY(attr(address, n_class_name));
    nb::object version_type = TRY(glue_attr(f, n_Version));
    nb::object latest = TRY(attr(version_type, n_LATEST));
    // The target table is named by the address's class name, at its latest version.
    nb::object ref = TRY(call(ref_type, {class_name, latest}, &kw_name_version));
    nb::object data_type = TRY(glue_attr(f, n_Data));
    nb::object item = TRY(call(data_type, {data}, &kw_data));
    nb::object items = TRY(list_of({item}));
    nb::object mutation = TRY(call(insert_type, {ref, items}, &kw_schema_data));
    nb::object mutations = TRY(list_of({mutation}));
    // The command carries one InsertData holding a single Data row.
    nb::object command = TRY(call(command_type, {root_id, transaction_id, mutations}, &kw_transaction));

    nb::object result = TRY(call(perform, {command}, &kw_command));
    nb::object success = TRY(attr(result, n_success));
    // A failed command raises CommandError with the save prefix; success returns None.
    if (!TRY(truth(success))) return raise_failed(f, n_CommandError, s_save_failed, result);
    return nb::none();
}

VK_BODY Ret build_migration_data(Frame &f) {
    nb::handle migration = f[0];
    // Each value goes into the dict as soon as it is made (nothing else sees
    // the dict before it is returned).
    nb::object d = TRY(check(PyDict_New()));
    // put takes the unevaluated Ret, so a failed attribute read stops before anything is inserted.
    // After SetItem the dict holds its own reference to the value.
    auto put = [&](Name &key, Ret value) -> Status {
        nb::object v = TRY(std::move(value));
        return check_int(PyDict_SetItem(d.ptr(), key.get(), v.ptr()));
    };
    TRY(put(s_number, attr(migration, n_number)));
    {
        nb::object path = TRY(attr(migration, n_path));
        // Only path.name, the final component, is stored; fetch_migrations rebuilds the full path
        // from a base directory.
        TRY(put(s_migration_name, attr(path, n_name)));
    }
    {
        nb::object type_member = TRY(attr(migration, n_type));
        // The enum's value is stored rather than the member, so it round-trips as plain text.
        TRY(put(s_module_type, attr(type_member, n_value)));
    }
    TRY(put(s_module_name, attr(migration, n_module)));
    TRY(put(s_applied_at, attr(migration, n_applied_at)));
    return d;
}

VK_BODY Ret build_migration_metadata(Frame &f) {
    nb::handle cls = f[0], migration = f[1], object_id = f[2];
    nb::object migration_address = TRY(attr(cls, n_migration_address));
    nb::object copy = TRY(attr(migration_address, n_model_copy));
    nb::object id;
    // A falsy object_id (the default None, or "") is replaced by a fresh identifier.
    if (TRY(truth(object_id))) {
        id = nb::borrow(object_id);
    } else {
        nb::object get_identifier = TRY(f.g(n_get_identifier));
        id = TRY(call(get_identifier, {}));
    }
    nb::object update = TRY(dict_of(s_object_id, id));
    // address is migration_address copied with object_id set; the class attribute itself is left
    // as it was.
    nb::object address = TRY(call(copy, {update}, &kw_update));
    nb::object manager_type = TRY(f.g(n_VaskorTransactionManager));
    nb::object transactions = TRY(call(manager_type, {}));

    nb::object metadata_type = TRY(f.g(n_Metadata));
    nb::object reference_type = TRY(f.g(n_Reference));
    nb::object reference_data_type = TRY(f.g(n_ReferenceData));
    migration_address = TRY(attr(cls, n_migration_address));
    nb::object class_copy = TRY(attr(migration_address, n_model_copy));
    nb::object versions = TRY(f.g(n_Versions));
    nb::object latest = TRY(attr(versions, n_LATEST));
    nb::object class_update = TRY(dict_of(s_class_version, latest));
    // A second copy sets class_version to Versions.LATEST. It is dumped to a dict, spread into
    // ReferenceData, and wrapped as Reference(ref=...).
    nb::object class_address = TRY(call(class_copy, {class_update}, &kw_update));
    nb::object dumped = TRY(call_method(class_address, n_model_dump, {}));
    nb::object reference_data = TRY(call_kwargs(reference_data_type, dumped));
    nb::object reference = TRY(call(reference_type, {reference_data}, &kw_ref));
    nb::object map_type = TRY(f.g(n_map_module_type_to_schema_type));
    nb::object module_type = TRY(attr(migration, n_type));
    nb::object schema_type = TRY(call(map_type, {module_type}));
    nb::object transaction_object = TRY(attr(transactions, n_transaction_object));
    // The metadata's transaction is the address of the current transaction_object.
    nb::object transaction = TRY(attr(transaction_object, n_address));
    nb::object metadata =
        TRY(call(metadata_type, {address, reference, schema_type, transaction}, &kw_metadata));
    nb::object text = TRY(call_method(metadata, n_model_dump_json, {}));
    nb::object json = TRY(f.g(n_json));
    // The metadata is round-tripped through JSON, so the dict holds only JSON types: dicts, lists,
    // strings, numbers, booleans and None. delete_migration then edits it as a plain dict.
    nb::object loaded = TRY(call_method(json, n_loads, {text}));
    // Returns the address model together with the metadata dict.
    return make_tuple({address, loaded});
}

}  // namespace

VK_MODULE(quarnel) {
    mod.import_as("json", "json");
    mod.import_from("abc", {"ABC", "abstractmethod"});
    mod.import_from("typing", {"Any", "ClassVar"});
    // vaskor_glue is bound as the global glue, which glue_attr reads.
    mod.import_as("vaskor_glue", "glue");
    mod.import_from("vaskor_data.aliases.using", {"LAKEHOUSE_DB_ALIAS"});
    mod.import_from("vaskor_data.application", {"DataApplication"});
    mod.import_from("vaskor_data.connections.constants",
                    {"METADATA_KEY", "PRIMARY_PARTITION_KEY", "SECONDARY_PARTITION_KEY"});
    mod.import_from("vaskor_data.connections.historical.data_query_transform",
                    {"METADATA_TABLE_ALIAS", "NEXT_VERSION_FIELD"});
    mod.import_from("vaskor_data.connections.historical.schema_version_manager",
                    {"HistoricalSchemaVersionManager"});
    mod.import_from("vaskor_data.errors", {"CommandError", "QueryError"});
    mod.import_from("vaskor_data.services.table_schema_manager", {"TableSchemasManager"});
    mod.import_from("vaskor_data.transactions.manager", {"VaskorTransactionManager"});
    mod.import_from("vaskor_utils.models.data_models.address", {"Address"});
    mod.import_from("vaskor_utils.models.data_models.metadata", {"Metadata"});
    mod.import_from("vaskor_utils.models.data_models.reference", {"Reference", "ReferenceData"});
    mod.import_from("vaskor_utils.models.enums", {"Versions"});
    mod.import_from("vaskor_utils.utils.identifier", {"get_identifier"});
    mod.import_from("vaskor.configs.main", {"settings"});
    mod.import_from("vaskor.migration.bemrith", {"MigrationFile", "ModuleTypes"});
    mod.import_from("vaskor.migration.utils",
                    {"contrib_to_module_root_path", "map_module_type_to_schema_type"});

    const std::vector<Param> self_only = {{"self"}};
    const std::vector<Param> with_migration = {{"self"}, {"migration", "MigrationFile"}};

    // The abstract interface: fetch, save and delete.
    nb::object base = ClassBuilder(mod, "BaseMigrationStore", {mod.get("ABC")})
                          .def({.name = "fetch_migrations",
                                .params = self_only,
                                .ret = "list[MigrationFile]",
                                .kind = Kind::Abstract})
                          .def({.name = "save_migration",
                                .params = with_migration,
                                .ret = "None",
                                .kind = Kind::Abstract})
                          .def({.name = "delete_migration",
                                .params = with_migration,
                                .ret = "None",
                                .kind = Kind::Abstract})
                          .finish();

    ClassBuilder store(mod, "FileMigrationStore", {base},
                       "Manages the storage and retrieval of migration files.\n"
                       "\n"
                       "    Attributes:\n"
                       "        migration_address (Address): The address associated with the migration.\n"
                       "    ",
                       true);
    // The table name is a class constant, "Migration". The methods read it through self or cls, so
    // a subclass can override it.
    store.ann("MIGRATION_TABLE", "ClassVar[str]", text_constant("Migration"));
    static Name n_from_string{"from_string"};
    // migration_address is parsed once at import and shared by all instances. The builders only
    // ever derive model_copy results from it.
    store.ann("migration_address", "Address",
              must(call_method(mod.get("Address"), n_from_string, {nb::str("resource#Migration")})));
    store
        .def({.name = "__init__", .params = self_only, .ret = "None", .body = body<init>})
        .def({.name = "fetch_migrations",
              .params = self_only,
              .ret = "list[MigrationFile]",
              .doc = "Fetches the list of applied migrations.\n"
                     "\n"
                     "        Returns:\n"
                     "            list[MigrationFile]: The list of applied migration files.\n"
                     "        ",
              .body = body<fetch_migrations>})
        .def({.name = "save_migration",
              .params = with_migration,
              .ret = "None",
              .doc = "Saves a migration file.",
              .body = body<save_migration>})
        .def({.name = "delete_migration",
              .params = with_migration,
              .ret = "None",
              .doc = "Deletes a migration file.",
              .body = body<delete_migration>})
        .def({.name = "_save_historical_data",
              .params = {{"self"},
                         {"address", "Address"},
                         {"data", "dict[str, Any]", T::Dict},
                         {"metadata", "dict[str, Any]", T::Dict}},
              .ret = "None",
              .body = body<save_historical_data>})
        .def({.name = "_build_migration_data",
              .params = {{"migration", "MigrationFile"}},
              .ret = "dict[str, Any]",
              .body = body<build_migration_data>,
              .kind = Kind::Static})
        .def({.name = "_build_migration_metadata",
              .params = {{"cls"}, {"migration", "MigrationFile"}, {"object_id", "str | None", T::Any, false, nb::none()}},
              .ret = "tuple[Address, dict[str, Any]]",
              .body = body<build_migration_metadata>,
              .kind = Kind::Class})
        .def({.name = "_init_migration_table", .params = self_only, .ret = "None", .body = body<init_migration_table>})
        .finish();
}
