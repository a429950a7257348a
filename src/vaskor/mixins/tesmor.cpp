// vaskor.mixins.tesmor: the build mixin that turns a command-line application
// directory into the build directories (models, schemas, transactions, static
// files, migrations, fixtures), and the fixtures loader that searches several
// schema directories at once.
#include "vk.hpp"
#include "vk_contrib.hpp"

using namespace vk;

namespace {

// Module globals (looked up at every use).
Name n_shutil{"shutil"};
Name n_ClassManager{"ClassManager"};
Name n_SchemasDirectory{"SchemasDirectory"};
Name n_FIXTURES{"FIXTURES"};
Name n_MODEL_JSON_FILE{"MODEL_JSON_FILE"};
Name n_CliMultiFixturesLoader{"CliMultiFixturesLoader"};
Name n_CliStaticsLoader{"CliStaticsLoader"};
Name n_CliTransactionsLoader{"CliTransactionsLoader"};
Name n_BuildSchemasManager{"BuildSchemasManager"};
Name n_ObjectSchema{"ObjectSchema"};
Name n_SchemaTypes{"SchemaTypes"};
Name n_classify{"classify"};
Name n_CORE_SCHEMAS_PATH{"CORE_SCHEMAS_PATH"};
Name n_TYPE_SCHEMAS_PATH{"TYPE_SCHEMAS_PATH"};
Name n_settings{"settings"};

// Members of shutil and of SchemaTypes.
Name n_rmtree{"rmtree"};
Name n_copytree{"copytree"};
Name n_copy{"copy"};
Name n_TYPE{"TYPE"};
Name n_CORE{"CORE"};
Name n_USER{"USER"};
Name n_CONTRIB{"CONTRIB"};

// Settings read.
Name n_schemas_root_path{"schemas_root_path"};
Name n_transactions_root_path{"transactions_root_path"};
Name n_static_root_path{"static_root_path"};
Name n_models_root_path{"models_root_path"};
Name n_MIGRATIONS_DIRECTORY_NAME{"MIGRATIONS_DIRECTORY_NAME"};

// Attributes and methods of other objects.
Name n_models_with_fixtures{"models_with_fixtures"};
Name n_append{"append"};
Name n_model_validate_json{"model_validate_json"};
Name n_generate_models{"generate_models"};
Name n_dump_schemas{"dump_schemas"};
Name n_import_class{"import_class"};
Name n_models_dir{"models_dir"};
Name n__reimport_models{"_reimport_models"};
Name n_iter_transactions{"iter_transactions"};
Name n_iter_static{"iter_static"};
Name n_iter_fixtures{"iter_fixtures"};
Name n_iter_fixture_files{"iter_fixture_files"};
Name n_exists{"exists"};
Name n_is_dir{"is_dir"};
Name n_is_file{"is_file"};
Name n_iterdir{"iterdir"};
Name n_mkdir{"mkdir"};
Name n_touch{"touch"};
Name n_read_text{"read_text"};
Name n_read_bytes{"read_bytes"};
Name n_write_bytes{"write_bytes"};
Name n_name{"name"};
Name n_parent{"parent"};
Name n_suffix{"suffix"};
Name n_stem{"stem"};
Name n_value{"value"};

// Texts.
Name s_utf8{"utf-8"};
Name s_init_py{"__init__.py"};
Name s_init{"__init__"};
Name s_py{".py"};
Name s_fixtures{"fixtures"};
Name s_files{"files"};

Kw kw_directory{"path", "schema_type"};
Kw kw_ignore_errors{"ignore_errors"};
Kw kw_dirs_exist_ok{"dirs_exist_ok"};
Kw kw_exist_ok{"exist_ok"};
Kw kw_parents_exist_ok{"parents", "exist_ok"};

// shutil.rmtree(path, ignore_errors=True)
Status rmtree(Frame &f, nb::handle path) {
    nb::object shutil = TRY(f.g(n_shutil));
    nb::object rmtree = TRY(attr(shutil, n_rmtree));
    TRY(call(rmtree, {path, Py_True}, &kw_ignore_errors));
    return true;
}

// <path>.mkdir(exist_ok=True)
Status mkdir(nb::handle path) {
    // pathlib's mkdir with exist_ok=True does not raise when the directory is already there, but
    // without parents=True it still raises if the parent directory is missing.
    TRY(call_method(path, n_mkdir, {Py_True}, &kw_exist_ok));
    return true;
}

// shutil.copytree(source, <target>, dirs_exist_ok=True); the function is
// looked up before the target path is formed, as the call reads.
template <class Target>
Status copytree(Frame &f, nb::handle source, Target &&target) {
    // The target is passed as a callable so that it is built only after shutil and copytree have
    // been looked up. With dirs_exist_ok=True, copytree merges into a target that already exists
    // and overwrites files that have the same relative path.
    nb::object shutil = TRY(f.g(n_shutil));
    nb::object copytree = TRY(attr(shutil, n_copytree));
    nb::object to = TRY(target());
    TRY(call(copytree, {source, to, Py_True}, &kw_dirs_exist_ok));
    return true;
}

// shutil.copy(source, directory / source.name)
Status copy_into(Frame &f, nb::handle source, nb::handle directory) {
    // The destination is given as a full file path, directory / source.name, so a file of that
    // name already in directory is overwritten. If two sources share a name, the last one copied
    // wins.
    nb::object shutil = TRY(f.g(n_shutil));
    nb::object copy = TRY(attr(shutil, n_copy));
    nb::object name = TRY(attr(source, n_name));
    nb::object to = TRY(div(directory, name));
    TRY(call(copy, {source, to}));
    return true;
}

// settings.<name>, read now.
Ret setting(Frame &f, Name &name) {
    // Nothing is cached, so each caller gets whatever settings holds at the moment of the call.
    // That is why the build bodies call this again rather than reuse an earlier result.
    nb::object settings = TRY(f.g(n_settings));
    return attr(settings, name);
}

// ---------------------------------------------------------------- CliMultiFixturesLoader

VK_BODY Ret multi_init(Frame &f) {
    // f[0] is the instance and f[1] the list of schema directories. models_with_fixtures is set
    // before any scanning, so it is an empty list when no directory qualifies.
    nb::handle self = f[0], schema_dirs = f[1];
    nb::object models = TRY(check(PyList_New(0)));
    TRY(set_attr(self, n_models_with_fixtures, models));
    TRY(for_each(schema_dirs, [&](nb::handle schema_dir) -> Status {
        // A schema directory that does not exist is skipped without error. Entries come in iterdir
        // order, which the filesystem decides and which is not sorted, and models_with_fixtures
        // keeps that order per directory, one directory after another as given.
        if (!TRY(truth(TRY(call_method(schema_dir, n_exists, {}))))) return true;
        nb::object listing = TRY(call_method(schema_dir, n_iterdir, {}));
        return for_each(listing, [&](nb::handle item) -> Status {
            // item.is_dir() and (item / MODEL_JSON_FILE).exists()
            //     and (item / FIXTURES).exists() and (item / FIXTURES).is_dir()
            if (!TRY(truth(TRY(call_method(item, n_is_dir, {}))))) return true;
            {
                nb::object file_name = TRY(f.g(n_MODEL_JSON_FILE));
                nb::object model_file = TRY(div(item, file_name));
                if (!TRY(truth(TRY(call_method(model_file, n_exists, {}))))) return true;
            }
            {
                nb::object dir_name = TRY(f.g(n_FIXTURES));
                nb::object fixtures_dir = TRY(div(item, dir_name));
                if (!TRY(truth(TRY(call_method(fixtures_dir, n_exists, {}))))) return true;
            }
            {
                // FIXTURES is looked up and the path joined again rather than reused, because the
                // expression it mirrors evaluates item / FIXTURES twice.
                nb::object dir_name = TRY(f.g(n_FIXTURES));
                nb::object fixtures_dir = TRY(div(item, dir_name));
                if (!TRY(truth(TRY(call_method(fixtures_dir, n_is_dir, {}))))) return true;
            }
            // self.models_with_fixtures.append(
            //     (item, ObjectSchema.model_validate_json((item / MODEL_JSON_FILE).read_text("utf-8"))))
            nb::object held = TRY(attr(self, n_models_with_fixtures));
            // For an exact list, the append is done directly through list_append after the schema
            // is built. Any other object, including a list subclass, has its append attribute
            // fetched first, before the file is read, so an overriding append is the one that
            // runs.
            nb::object append = PyList_CheckExact(held.ptr()) ? nb::object() : TRY(attr(held, n_append));
            nb::object object_schema = TRY(f.g(n_ObjectSchema));
            nb::object validate = TRY(attr(object_schema, n_model_validate_json));
            nb::object file_name = TRY(f.g(n_MODEL_JSON_FILE));
            nb::object schema_file = TRY(div(item, file_name));
            nb::object text = TRY(call_method(schema_file, n_read_text, {s_utf8}));
            // The model file is parsed and validated in one call. If it fails, the loop stops
            // there, and the tuples already appended for earlier items stay in
            // models_with_fixtures.
            nb::object schema = TRY(call(validate, {text}));
            nb::object pair = TRY(make_tuple({item, schema}));
            if (append.ptr()) {
                TRY(call(append, {pair}));
                return true;
            }
            return list_append(held.ptr(), pair.ptr());
        });
    }));
    return nb::none();
}

// ---------------------------------------------------------------- BuildMixin

// SchemasDirectory(path=<path>, schema_type=SchemaTypes.<member>), the path
// being a module global or, without one, the given object.
Ret schemas_directory(Frame &f, Name *path_global, nb::handle path, Name &member) {
    // With path_global set, the path comes from that module global and the path argument is
    // ignored. With nullptr, the given handle is borrowed into an owned object so that both
    // branches yield the same type.
    nb::object record = TRY(f.g(n_SchemasDirectory));
    nb::object directory = path_global ? TRY(f.g(*path_global)) : nb::borrow(path);
    nb::object schema_types = TRY(f.g(n_SchemaTypes));
    nb::object schema_type = TRY(attr(schema_types, member));
    return call(record, {directory, schema_type}, &kw_directory);
}

VK_BODY Ret build_models(Frame &f) {
    nb::handle cls = f[0], user_schemas_path = f[1];
    nb::object class_manager_type = TRY(f.g(n_ClassManager));
    nb::object class_manager = TRY(call(class_manager_type, {}));

    // The list order is TYPE, CORE, USER, then one CONTRIB entry per contributed models path.
    // generate_models and BuildSchemasManager receive this same list object.
    nb::object type_dir = TRY(schemas_directory(f, &n_TYPE_SCHEMAS_PATH, {}, n_TYPE));
    nb::object core_dir = TRY(schemas_directory(f, &n_CORE_SCHEMAS_PATH, {}, n_CORE));
    nb::object user_dir = TRY(schemas_directory(f, nullptr, user_schemas_path, n_USER));
    nb::object schemas_directories = TRY(list_of({type_dir, core_dir, user_dir}));
    // The contributed directories follow the user one, in the order of CONTRIBS.
    TRY(for_each_contrib_models_path(f, [&](nb::handle models_path) -> Status {
        nb::object contrib_dir = TRY(schemas_directory(f, nullptr, models_path, n_CONTRIB));
        return list_append(schemas_directories.ptr(), contrib_dir.ptr());
    }));

    // Models are generated before the schemas root is removed. The root is then cleared (a missing
    // root is no error, because of ignore_errors) and rebuilt by dump_schemas, so no schema from
    // an earlier build survives.
    TRY(call_method(class_manager, n_generate_models, {schemas_directories}));
    // shutil.rmtree(settings.schemas_root_path, ignore_errors=True)
    nb::object shutil = TRY(f.g(n_shutil));
    nb::object rmtree = TRY(attr(shutil, n_rmtree));
    nb::object schemas_root_path = TRY(setting(f, n_schemas_root_path));
    TRY(call(rmtree, {schemas_root_path, Py_True}, &kw_ignore_errors));
    // BuildSchemasManager(schemas_directories).dump_schemas(settings.schemas_root_path)
    nb::object manager_type = TRY(f.g(n_BuildSchemasManager));
    nb::object manager = TRY(call(manager_type, {schemas_directories}));
    nb::object dump_schemas = TRY(attr(manager, n_dump_schemas));
    // The setting is read again rather than reused, so dump_schemas gets the value current after
    // the manager was built.
    schemas_root_path = TRY(setting(f, n_schemas_root_path));
    TRY(call(dump_schemas, {schemas_root_path}));
    // Looked up on the class called through, so a subclass's version runs.
    TRY(call_method(cls, n__reimport_models, {}));
    return nb::none();
}

VK_BODY Ret build_transactions(Frame &f) {
    nb::handle cli_app_path = f[0];
    nb::object loader_type = TRY(f.g(n_CliTransactionsLoader));
    // The loader is created before the target is cleared. The transactions directory is then
    // wiped, remade, and given an empty __init__.py so that it is a package even when no
    // transactions are copied in.
    nb::object transactions_loader = TRY(call(loader_type, {cli_app_path}));
    nb::object transactions_path = TRY(setting(f, n_transactions_root_path));
    TRY(rmtree(f, transactions_path));
    TRY(mkdir(transactions_path));
    nb::object init_file = TRY(div(transactions_path, s_init_py));
    TRY(call_method(init_file, n_touch, {Py_True}, &kw_exist_ok));
    // Drops the reference to the __init__.py path as soon as it has been touched.
    init_file = nb::object();
    nb::object transactions = TRY(call_method(transactions_loader, n_iter_transactions, {}));
    TRY(for_each(transactions, [&](nb::handle item) -> Status {
        // Directories are merged into a subdirectory of the same name and files are copied flat.
        // For example, an item orders/ goes to transactions_path/orders, and pay.py goes to
        // transactions_path/pay.py.
        if (TRY(truth(TRY(call_method(item, n_is_dir, {}))))) {
            return copytree(f, item, [&]() -> Ret {
                nb::object name = TRY(attr(item, n_name));
                return div(transactions_path, name);
            });
        }
        return copy_into(f, item, transactions_path);
    }));
    return nb::none();
}

VK_BODY Ret build_static_files(Frame &f) {
    nb::handle cli_app_path = f[0];
    nb::object loader_type = TRY(f.g(n_CliStaticsLoader));
    nb::object statics_loader = TRY(call(loader_type, {cli_app_path}));
    nb::object static_root = TRY(setting(f, n_static_root_path));
    // Unlike the other build directories, the static root is never cleared: it is only created,
    // with any missing parents, when absent. Files from earlier builds therefore stay next to the
    // new ones.
    if (!TRY(truth(TRY(call_method(static_root, n_exists, {}))))) {
        // The one build directory made together with its missing parents.
        static_root = TRY(setting(f, n_static_root_path));
        TRY(call_method(static_root, n_mkdir, {Py_True, Py_True}, &kw_parents_exist_ok));
    }
    // The root is released here because each item re-reads the setting below.
    static_root = nb::object();
    nb::object statics = TRY(call_method(statics_loader, n_iter_static, {}));
    TRY(for_each(statics, [&](nb::handle item) -> Status {
        // static_file = settings.static_root_path / item.name
        nb::object static_root_path = TRY(setting(f, n_static_root_path));
        nb::object name = TRY(attr(item, n_name));
        nb::object static_file = TRY(div(static_root_path, name));
        // static_file.write_bytes(item.read_bytes())
        nb::object write_bytes = TRY(attr(static_file, n_write_bytes));
        // Each item's whole content is read into memory and written with write_bytes, which
        // replaces any existing file of that name.
        nb::object content = TRY(call_method(item, n_read_bytes, {}));
        TRY(call(write_bytes, {content}));
        return true;
    }));
    return nb::none();
}

// cli_app_path / settings.MIGRATIONS_DIRECTORY_NAME
Ret app_migrations(Frame &f, nb::handle cli_app_path) {
    nb::object dir_name = TRY(setting(f, n_MIGRATIONS_DIRECTORY_NAME));
    return div(cli_app_path, dir_name);
}

VK_BODY Ret build_migrations(Frame &f) {
    nb::handle cli_app_path = f[0];
    {
        nb::object app_path = TRY(app_migrations(f, cli_app_path));
        // When the application has no migrations directory, the function returns at once and
        // leaves any previously built migrations directory as it was.
        if (!TRY(truth(TRY(call_method(app_path, n_exists, {}))))) return nb::none();
    }
    nb::object models_root_path = TRY(setting(f, n_models_root_path));
    // The build root is the parent of models_root_path, so migrations sit beside the models
    // directory. For example, models_root_path build/models and a setting of migrations give
    // build/migrations.
    nb::object build_root = TRY(attr(models_root_path, n_parent));
    nb::object dir_name = TRY(setting(f, n_MIGRATIONS_DIRECTORY_NAME));
    nb::object migrations_path = TRY(div(build_root, dir_name));
    TRY(rmtree(f, migrations_path));
    TRY(mkdir(migrations_path));
    nb::object shutil = TRY(f.g(n_shutil));
    nb::object copytree = TRY(attr(shutil, n_copytree));
    nb::object source = TRY(app_migrations(f, cli_app_path));
    // dirs_exist_ok=True is required here because the target was just created by mkdir; without it
    // copytree would raise on the existing directory.
    TRY(call(copytree, {source, migrations_path, Py_True}, &kw_dirs_exist_ok));
    return nb::none();
}

VK_BODY Ret build_fixtures(Frame &f) {
    nb::handle cli_app_path = f[0];
    // The application directory itself holds the model directories.
    nb::object schemas_dirs = TRY(list_of({cli_app_path}));
    TRY(for_each_contrib_models_path(f, [&](nb::handle models_path) -> Status {
        return list_append(schemas_dirs.ptr(), models_path.ptr());
    }));
    nb::object loader_type = TRY(f.g(n_CliMultiFixturesLoader));
    nb::object fixtures_loader = TRY(call(loader_type, {schemas_dirs}));
    nb::object models_root_path = TRY(setting(f, n_models_root_path));
    nb::object build_root = TRY(attr(models_root_path, n_parent));
    // The fixtures directory sits beside the models directory under the same build root. It is
    // wiped and recreated before anything is copied in.
    nb::object target_fixtures_path = TRY(div(build_root, s_fixtures));
    TRY(rmtree(f, target_fixtures_path));
    TRY(mkdir(target_fixtures_path));
    {
        // Every fixture file is copied flat into the target. Two models with a fixture of the same
        // file name leave only the one copied last.
        nb::object fixtures = TRY(call_method(fixtures_loader, n_iter_fixtures, {}));
        TRY(for_each(fixtures, [&](nb::handle fixtures_path) -> Status {
            return copy_into(f, fixtures_path, target_fixtures_path);
        }));
    }
    nb::object fixture_files = TRY(call_method(fixtures_loader, n_iter_fixture_files, {}));
    TRY(for_each(fixture_files, [&](nb::handle files_path) -> Status {
        // Each files directory is merged into the single target/files directory. The path is
        // rebuilt for every item, and same-named files from later directories overwrite earlier
        // ones.
        return copytree(f, files_path, [&]() -> Ret { return div(target_fixtures_path, s_files); });
    }));
    return nb::none();
}

VK_BODY Ret reimport_models(Frame &f) {
    // This body takes no arguments and uses a fresh ClassManager. It imports classes from the
    // generated models directory rather than from the schema sources.
    nb::object class_manager_type = TRY(f.g(n_ClassManager));
    nb::object class_manager = TRY(call(class_manager_type, {}));
    // (SchemaTypes.TYPE, SchemaTypes.CORE, SchemaTypes.CONTRIB, SchemaTypes.USER)
    nb::object order[4];
    Name *members[4] = {&n_TYPE, &n_CORE, &n_CONTRIB, &n_USER};
    for (int i = 0; i < 4; ++i) {
        nb::object schema_types = TRY(f.g(n_SchemaTypes));
        order[i] = TRY(attr(schema_types, *members[i]));
    }
    for (nb::object &_schema_type : order) {
        nb::object models_dir = TRY(attr(class_manager, n_models_dir));
        nb::object value = TRY(attr(_schema_type, n_value));
        // Each schema type's value names a subdirectory of models_dir. A type whose subdirectory
        // is missing is skipped.
        nb::object _models_dir = TRY(div(models_dir, value));
        if (!TRY(truth(TRY(call_method(_models_dir, n_exists, {}))))) continue;
        nb::object listing = TRY(call_method(_models_dir, n_iterdir, {}));
        TRY(for_each(listing, [&](nb::handle _item) -> Status {
            // Only module files: the suffix in exactly this letter case.
            if (!TRY(truth(TRY(call_method(_item, n_is_file, {}))))) return true;
            // The suffix test is exact and case-sensitive, so Foo.PY is skipped, and __init__.py
            // is excluded by its stem. For example, a file orders.py passes, and
            // classify("orders") gives the class name that is imported under the current schema
            // type.
            if (TRY(text_ne(TRY(attr(_item, n_suffix)), s_py))) return true;
            if (!TRY(text_ne(TRY(attr(_item, n_stem)), s_init))) return true;
            nb::object classify = TRY(f.g(n_classify));
            nb::object stem = TRY(attr(_item, n_stem));
            nb::object _class_name = TRY(call(classify, {stem}));
            TRY(call_method(class_manager, n_import_class, {_class_name, _schema_type}));
            return true;
        }));
    }
    return nb::none();
}

// The Args section shared by the static methods' docstrings.
#define VK_APP_PATH_ARGS                                                    \
    "\n"                                                                     \
    "        Args:\n"                                                       \
    "            cli_app_path (Path): The path to the CLI application directory.\n" \
    "        "

}  // namespace

VK_MODULE(tesmor) {
    // Each imported name becomes a module global, which the bodies above look up by name when they
    // run, not when the module loads.
    mod.import_as("importlib", "importlib");
    mod.import_as("shutil", "shutil");
    mod.import_from("pathlib", {"Path"});
    mod.import_from("vaskor_models.classes.manager", {"ClassManager"});
    mod.import_from("vaskor_models.schemas.data_models.schemas_directory", {"SchemasDirectory"});
    mod.import_from("vaskor_models.schemas.loaders.cli_fixtures_loader", {"FIXTURES"});
    mod.import_from("vaskor_models.schemas.loaders.cli_fixtures_loader", {"MODEL_JSON_FILE"});
    mod.import_from("vaskor_models.schemas.loaders.cli_fixtures_loader", {"CliFixturesLoader"});
    mod.import_from("vaskor_models.schemas.loaders.cli_statics_loader", {"CliStaticsLoader"});
    mod.import_from("vaskor_models.schemas.loaders.cli_transactions_loader", {"CliTransactionsLoader"});
    mod.import_from("vaskor_models.schemas.manager", {"BuildSchemasManager"});
    mod.import_from("vaskor_utils.models.data_models.schema", {"ObjectSchema"});
    mod.import_from("vaskor_utils.models.enums", {"SchemaTypes"});
    mod.import_from("vaskor_utils.utils.text", {"classify"});
    mod.import_from("vaskor.configs.constants", {"CORE_SCHEMAS_PATH"});
    mod.import_from("vaskor.configs.constants", {"TYPE_SCHEMAS_PATH"});
    mod.import_from("vaskor.configs.main", {"settings"});

    // The loader subclasses CliFixturesLoader and supplies its own __init__. Its schema_dirs
    // parameter is typed as a list.
    ClassBuilder(mod, "CliMultiFixturesLoader", {mod.get("CliFixturesLoader")},
                 "Loads multiple fixtures from specified schema directories.\n"
                 "\n"
                 "    Attributes:\n"
                 "        models_with_fixtures (list[tuple[Path, ObjectSchema]]): List of tuples containing the path "
                 "and the object schema of models with fixtures.\n"
                 "    ")
        .def({.name = "__init__",
              .params = {{"self"}, {"schema_dirs", "list[Path]", T::List}},
              .ret = "None",
              .body = body<multi_init>,
              .locals = {"schema_dir", "item"}})
        .finish();

    // BuildMixin has no bases. build_models is a class method so that _reimport_models is looked
    // up on the calling class, while the other build methods are static and take only the
    // application path.
    ClassBuilder(mod, "BuildMixin", {},
                 "Provides methods to build models, transactions, static files, migrations, and fixtures for a CLI "
                 "application.")
        .def({.name = "build_models",
              .params = {{"cls"}, {"user_schemas_path", "Path"}},
              .ret = "None",
              .doc = "Builds models from the specified user schemas path and predefined schema directories.\n"
                     "\n"
                     "        Args:\n"
                     "            user_schemas_path (Path): The path to the user schemas directory.\n"
                     "        ",
              .body = body<build_models>,
              .kind = Kind::Class,
              .locals = {"class_manager", "schemas_directories", "contrib_path", "module_path", "_", "models_path"}})
        .def({.name = "build_transactions",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds transactions from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = body<build_transactions>,
              .kind = Kind::Static,
              .locals = {"transactions_loader", "transactions_path", "item"}})
        .def({.name = "build_static_files",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds static files from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = body<build_static_files>,
              .kind = Kind::Static,
              .locals = {"statics_loader", "item", "static_file"}})
        .def({.name = "build_migrations",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds migrations from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = body<build_migrations>,
              .kind = Kind::Static,
              .locals = {"migrations_path"}})
        .def({.name = "build_fixtures",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds fixtures from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = body<build_fixtures>,
              .kind = Kind::Static,
              .locals = {"schemas_dirs", "contrib_path", "module_path", "_", "models_path", "fixtures_loader",
                         "target_fixtures_path", "fixtures_path", "files_path"}})
        .def({.name = "_reimport_models",
              .params = {},
              .ret = "None",
              .body = body<reimport_models>,
              .kind = Kind::Static,
              .locals = {"class_manager", "_schema_type", "_models_dir", "_item", "_class_name"}})
        .finish();
}
