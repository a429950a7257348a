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

nb::object div(nb::handle a, nb::handle b) { return check(PyNumber_TrueDivide(a.ptr(), b.ptr())); }

// for x in iterable: fn(x)
template <class Fn>
void for_each(nb::handle iterable, Fn &&fn) {
    nb::object it = check(PyObject_GetIter(iterable.ptr()));
    while (PyObject *item = PyIter_Next(it.ptr())) fn(nb::steal(item));
    if (PyErr_Occurred()) raise_current();
}

// shutil.rmtree(path, ignore_errors=True)
void rmtree(Frame &f, nb::handle path) {
    nb::object rmtree = attr(f.g(n_shutil), n_rmtree);
    call(rmtree, {path, Py_True}, &kw_ignore_errors);
}

// <path>.mkdir(exist_ok=True)
void mkdir(nb::handle path) { call_method(path, n_mkdir, {Py_True}, &kw_exist_ok); }

// shutil.copytree(source, <target>, dirs_exist_ok=True); the function is
// looked up before the target path is formed, as the call reads.
template <class Target>
void copytree(Frame &f, nb::handle source, Target &&target) {
    nb::object copytree = attr(f.g(n_shutil), n_copytree);
    nb::object to = target();
    call(copytree, {source, to, Py_True}, &kw_dirs_exist_ok);
}

// shutil.copy(source, directory / source.name)
void copy_into(Frame &f, nb::handle source, nb::handle directory) {
    nb::object copy = attr(f.g(n_shutil), n_copy);
    nb::object to = div(directory, attr(source, n_name));
    call(copy, {source, to});
}

// settings.<name>, read now.
nb::object setting(Frame &f, Name &name) { return attr(f.g(n_settings), name); }

// ---------------------------------------------------------------- CliMultiFixturesLoader

nb::object multi_init(Frame &f) {
    nb::handle self = f[0], schema_dirs = f[1];
    nb::object models = check(PyList_New(0));
    set_attr(self, n_models_with_fixtures, models);
    for_each(schema_dirs, [&](nb::object schema_dir) {
        if (!truth(call_method(schema_dir, n_exists, {}))) return;
        for_each(call_method(schema_dir, n_iterdir, {}), [&](nb::object item) {
            // item.is_dir() and (item / MODEL_JSON_FILE).exists()
            //     and (item / FIXTURES).exists() and (item / FIXTURES).is_dir()
            if (!truth(call_method(item, n_is_dir, {}))) return;
            if (!truth(call_method(div(item, f.g(n_MODEL_JSON_FILE)), n_exists, {}))) return;
            if (!truth(call_method(div(item, f.g(n_FIXTURES)), n_exists, {}))) return;
            if (!truth(call_method(div(item, f.g(n_FIXTURES)), n_is_dir, {}))) return;
            // self.models_with_fixtures.append(
            //     (item, ObjectSchema.model_validate_json((item / MODEL_JSON_FILE).read_text("utf-8"))))
            nb::object held = attr(self, n_models_with_fixtures);
            nb::object append = PyList_CheckExact(held.ptr()) ? nb::object() : attr(held, n_append);
            nb::object validate = attr(f.g(n_ObjectSchema), n_model_validate_json);
            nb::object schema_file = div(item, f.g(n_MODEL_JSON_FILE));
            nb::object text = call_method(schema_file, n_read_text, {s_utf8});
            nb::object schema = call(validate, {text});
            nb::object pair = check(PyTuple_Pack(2, item.ptr(), schema.ptr()));
            if (append.ptr())
                call(append, {pair});
            else
                check_int(PyList_Append(held.ptr(), pair.ptr()));
        });
    });
    return nb::none();
}

// ---------------------------------------------------------------- BuildMixin

// SchemasDirectory(path=<path>, schema_type=SchemaTypes.<member>), the path
// being a module global or, without one, the given object.
nb::object schemas_directory(Frame &f, Name *path_global, nb::handle path, Name &member) {
    nb::object record = f.g(n_SchemasDirectory);
    nb::object directory = path_global ? f.g(*path_global) : nb::borrow(path);
    nb::object schema_type = attr(f.g(n_SchemaTypes), member);
    return call(record, {directory, schema_type}, &kw_directory);
}

nb::object build_models(Frame &f) {
    nb::handle cls = f[0], user_schemas_path = f[1];
    nb::object class_manager = call(f.g(n_ClassManager), {});

    nb::object type_dir = schemas_directory(f, &n_TYPE_SCHEMAS_PATH, {}, n_TYPE);
    nb::object core_dir = schemas_directory(f, &n_CORE_SCHEMAS_PATH, {}, n_CORE);
    nb::object user_dir = schemas_directory(f, nullptr, user_schemas_path, n_USER);
    nb::object schemas_directories = list_of({type_dir, core_dir, user_dir});
    // The contributed directories follow the user one, in the order of CONTRIBS.
    for_each_contrib_models_path(f, [&](nb::object models_path) {
        nb::object contrib_dir = schemas_directory(f, nullptr, models_path, n_CONTRIB);
        check_int(PyList_Append(schemas_directories.ptr(), contrib_dir.ptr()));
    });

    call_method(class_manager, n_generate_models, {schemas_directories});
    // shutil.rmtree(settings.schemas_root_path, ignore_errors=True)
    nb::object rmtree = attr(f.g(n_shutil), n_rmtree);
    call(rmtree, {setting(f, n_schemas_root_path), Py_True}, &kw_ignore_errors);
    // BuildSchemasManager(schemas_directories).dump_schemas(settings.schemas_root_path)
    nb::object manager = call(f.g(n_BuildSchemasManager), {schemas_directories});
    nb::object dump_schemas = attr(manager, n_dump_schemas);
    call(dump_schemas, {setting(f, n_schemas_root_path)});
    // Looked up on the class called through, so a subclass's version runs.
    call_method(cls, n__reimport_models, {});
    return nb::none();
}

nb::object build_transactions(Frame &f) {
    nb::handle cli_app_path = f[0];
    nb::object transactions_loader = call(f.g(n_CliTransactionsLoader), {cli_app_path});
    nb::object transactions_path = setting(f, n_transactions_root_path);
    rmtree(f, transactions_path);
    mkdir(transactions_path);
    call_method(div(transactions_path, s_init_py), n_touch, {Py_True}, &kw_exist_ok);
    for_each(call_method(transactions_loader, n_iter_transactions, {}), [&](nb::object item) {
        if (truth(call_method(item, n_is_dir, {})))
            copytree(f, item, [&] { return div(transactions_path, attr(item, n_name)); });
        else
            copy_into(f, item, transactions_path);
    });
    return nb::none();
}

nb::object build_static_files(Frame &f) {
    nb::handle cli_app_path = f[0];
    nb::object statics_loader = call(f.g(n_CliStaticsLoader), {cli_app_path});
    if (!truth(call_method(setting(f, n_static_root_path), n_exists, {}))) {
        // The one build directory made together with its missing parents.
        call_method(setting(f, n_static_root_path), n_mkdir, {Py_True, Py_True}, &kw_parents_exist_ok);
    }
    for_each(call_method(statics_loader, n_iter_static, {}), [&](nb::object item) {
        // static_file = settings.static_root_path / item.name
        nb::object static_root_path = setting(f, n_static_root_path);
        nb::object static_file = div(static_root_path, attr(item, n_name));
        // static_file.write_bytes(item.read_bytes())
        nb::object write_bytes = attr(static_file, n_write_bytes);
        nb::object content = call_method(item, n_read_bytes, {});
        call(write_bytes, {content});
    });
    return nb::none();
}

// cli_app_path / settings.MIGRATIONS_DIRECTORY_NAME
nb::object app_migrations(Frame &f, nb::handle cli_app_path) {
    return div(cli_app_path, setting(f, n_MIGRATIONS_DIRECTORY_NAME));
}

nb::object build_migrations(Frame &f) {
    nb::handle cli_app_path = f[0];
    if (!truth(call_method(app_migrations(f, cli_app_path), n_exists, {}))) return nb::none();
    nb::object build_root = attr(setting(f, n_models_root_path), n_parent);
    nb::object migrations_path = div(build_root, setting(f, n_MIGRATIONS_DIRECTORY_NAME));
    rmtree(f, migrations_path);
    mkdir(migrations_path);
    nb::object copytree = attr(f.g(n_shutil), n_copytree);
    nb::object source = app_migrations(f, cli_app_path);
    call(copytree, {source, migrations_path, Py_True}, &kw_dirs_exist_ok);
    return nb::none();
}

nb::object build_fixtures(Frame &f) {
    nb::handle cli_app_path = f[0];
    // The application directory itself holds the model directories.
    nb::object schemas_dirs = list_of({cli_app_path});
    for_each_contrib_models_path(f, [&](nb::object models_path) {
        check_int(PyList_Append(schemas_dirs.ptr(), models_path.ptr()));
    });
    nb::object fixtures_loader = call(f.g(n_CliMultiFixturesLoader), {schemas_dirs});
    nb::object build_root = attr(setting(f, n_models_root_path), n_parent);
    nb::object target_fixtures_path = div(build_root, s_fixtures);
    rmtree(f, target_fixtures_path);
    mkdir(target_fixtures_path);
    for_each(call_method(fixtures_loader, n_iter_fixtures, {}),
             [&](nb::object fixtures_path) { copy_into(f, fixtures_path, target_fixtures_path); });
    for_each(call_method(fixtures_loader, n_iter_fixture_files, {}), [&](nb::object files_path) {
        copytree(f, files_path, [&] { return div(target_fixtures_path, s_files); });
    });
    return nb::none();
}

nb::object reimport_models(Frame &f) {
    nb::object class_manager = call(f.g(n_ClassManager), {});
    // (SchemaTypes.TYPE, SchemaTypes.CORE, SchemaTypes.CONTRIB, SchemaTypes.USER)
    nb::object order[4];
    Name *members[4] = {&n_TYPE, &n_CORE, &n_CONTRIB, &n_USER};
    for (int i = 0; i < 4; ++i) order[i] = attr(f.g(n_SchemaTypes), *members[i]);
    for (nb::object &_schema_type : order) {
        nb::object models_dir = attr(class_manager, n_models_dir);
        nb::object _models_dir = div(models_dir, attr(_schema_type, n_value));
        if (!truth(call_method(_models_dir, n_exists, {}))) continue;
        for_each(call_method(_models_dir, n_iterdir, {}), [&](nb::object _item) {
            // Only module files: the suffix in exactly this letter case.
            if (!truth(call_method(_item, n_is_file, {}))) return;
            if (text_ne(attr(_item, n_suffix), s_py)) return;
            if (!text_ne(attr(_item, n_stem), s_init)) return;
            nb::object classify = f.g(n_classify);
            nb::object _class_name = call(classify, {attr(_item, n_stem)});
            call_method(class_manager, n_import_class, {_class_name, _schema_type});
        });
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
              .body = multi_init,
              .locals = {"schema_dir", "item"}})
        .finish();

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
              .body = build_models,
              .kind = Kind::Class,
              .locals = {"class_manager", "schemas_directories", "contrib_path", "module_path", "_", "models_path"}})
        .def({.name = "build_transactions",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds transactions from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = build_transactions,
              .kind = Kind::Static,
              .locals = {"transactions_loader", "transactions_path", "item"}})
        .def({.name = "build_static_files",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds static files from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = build_static_files,
              .kind = Kind::Static,
              .locals = {"statics_loader", "item", "static_file"}})
        .def({.name = "build_migrations",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds migrations from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = build_migrations,
              .kind = Kind::Static,
              .locals = {"migrations_path"}})
        .def({.name = "build_fixtures",
              .params = {{"cli_app_path", "Path"}},
              .ret = "None",
              .doc = "Builds fixtures from the specified CLI application path.\n" VK_APP_PATH_ARGS,
              .body = build_fixtures,
              .kind = Kind::Static,
              .locals = {"schemas_dirs", "contrib_path", "module_path", "_", "models_path", "fixtures_loader",
                         "target_fixtures_path", "fixtures_path", "files_path"}})
        .def({.name = "_reimport_models",
              .params = {},
              .ret = "None",
              .body = reimport_models,
              .kind = Kind::Static,
              .locals = {"class_manager", "_schema_type", "_models_dir", "_item", "_class_name"}})
        .finish();
}
