// vaskor.migration.soldane: the loader that lists the numbered migration files
// of one module directory.
#include "vk.hpp"

using namespace vk;

namespace {

Name n__migrations_path{"_migrations_path"};
Name n__module_type{"_module_type"};
Name n__module_name{"_module_name"};
Name n__migrations_files{"_migrations_files"};
Name n__load_migration_files{"_load_migration_files"};
Name n_exists{"exists"};
Name n_iterdir{"iterdir"};
Name n_is_file{"is_file"};
Name n_suffix{"suffix"};
Name n_lower{"lower"};
Name n_stem{"stem"};
Name n_split{"split"};
Name n_append{"append"};
Name n_sort{"sort"};
Name n_number{"number"};
Name n_is_initial{"is_initial"};
Name n_MigrationFile{"MigrationFile"};
Name n_py{".py"};
Name n_underscore{"_"};

Kw kw_record{"path", "type", "module", "number"};
Kw kw_key{"key"};

Int k_zero{0};
Int k_one{1};

// The sort key `lambda record: record.number`.
PyObject *number_key() {
    static PyObject *key = [] {
        nb::object op = check(PyImport_ImportModule("operator"));
        nb::object getter = check(PyObject_GetAttrString(op.ptr(), "attrgetter"));
        return call(getter, {n_number}).release().ptr();
    }();
    return key;
}

nb::object init(Frame &f) {
    nb::handle self = f[0];
    set_attr(self, n__migrations_path, f[1]);
    set_attr(self, n__module_type, f[2]);
    set_attr(self, n__module_name, f[3]);
    nb::object files = check(PyList_New(0));
    set_attr(self, n__migrations_files, files);
    call_method(self, n__load_migration_files, {});
    return nb::none();
}

nb::object load_migration_files(Frame &f) {
    nb::handle self = f[0];
    if (!truth(call_method(attr(self, n__migrations_path), n_exists, {}))) return nb::none();

    nb::object listing = call_method(attr(self, n__migrations_path), n_iterdir, {});
    nb::object it = check(PyObject_GetIter(listing.ptr()));
    while (PyObject *item = PyIter_Next(it.ptr())) {
        nb::object file = nb::steal(item);
        if (!truth(call_method(file, n_is_file, {}))) continue;
        if (text_ne(call_method(attr(file, n_suffix), n_lower, {}), n_py)) continue;

        nb::object parts = call_method(attr(file, n_stem), n_split, {n_underscore, k_one});
        nb::object head = PyList_CheckExact(parts.ptr()) && PyList_GET_SIZE(parts.ptr()) > 0
                              ? nb::borrow(PyList_GET_ITEM(parts.ptr(), 0))
                              : check(PyObject_GetItem(parts.ptr(), k_zero.get()));
        nb::object number = check(PyNumber_Long(head.ptr()));

        nb::object files = attr(self, n__migrations_files);
        nb::object append = PyList_CheckExact(files.ptr()) ? nb::object() : attr(files, n_append);
        nb::object record_cls = f.g(n_MigrationFile);
        nb::object module_type = attr(self, n__module_type);
        nb::object module_name = attr(self, n__module_name);
        nb::object record = call(record_cls, {file, module_type, module_name, number}, &kw_record);
        if (append.ptr())
            call(append, {record});
        else
            check_int(PyList_Append(files.ptr(), record.ptr()));
    }
    if (PyErr_Occurred()) raise_current();

    call_method(attr(self, n__migrations_files), n_sort, {number_key()}, &kw_key);
    return nb::none();
}

nb::object has_initial_migration(Frame &f) {
    nb::object files = attr(f[0], n__migrations_files);
    nb::object it = check(PyObject_GetIter(files.ptr()));
    Py_ssize_t count = 0;
    while (PyObject *item = PyIter_Next(it.ptr())) {
        nb::object record = nb::steal(item);
        if (truth(attr(record, n_is_initial))) ++count;
    }
    if (PyErr_Occurred()) raise_current();
    return nb::bool_(count > 0);
}

// try: return self._migrations_files[-1].number
// except IndexError: return -1
nb::object last_migration_number(Frame &f) {
    PyObject *number = nullptr;
    if (PyObject *files = PyObject_GetAttr(f[0].ptr(), n__migrations_files.get())) {
        PyObject *last;
        if (PyList_CheckExact(files)) {
            Py_ssize_t n = PyList_GET_SIZE(files);
            if (!n) {  // the IndexError that the subscript would raise, caught
                Py_DECREF(files);
                return check(PyLong_FromLong(-1));
            }
            last = Py_NewRef(PyList_GET_ITEM(files, n - 1));
        } else {
            PyObject *minus_one = PyLong_FromLong(-1);
            last = minus_one ? PyObject_GetItem(files, minus_one) : nullptr;
            Py_XDECREF(minus_one);
        }
        Py_DECREF(files);
        if (last) {
            number = PyObject_GetAttr(last, n_number.get());
            Py_DECREF(last);
        }
    }
    if (!number) {
        if (!PyErr_ExceptionMatches(PyExc_IndexError)) raise_current();
        PyErr_Clear();
        return check(PyLong_FromLong(-1));
    }
    return nb::steal(number);
}

nb::object iter(Frame &f) { return check(PyObject_GetIter(attr(f[0], n__migrations_files).ptr())); }

}  // namespace

VK_MODULE(soldane) {
    mod.import_from("collections.abc", {"Iterator"});
    mod.import_from("pathlib", {"Path"});
    mod.import_from("vaskor.migration.bemrith", {"MigrationFile", "ModuleTypes"});

    ClassBuilder(mod, "MigrationsLoader", {}, "Loads and manages migration files from a specified directory.")
        .def({.name = "__init__",
              .params = {{"self"},
                         {"migrations_dir", "Path"},
                         {"module_type", "ModuleTypes"},
                         {"module_name", "str | None", T::Any, false, nb::none()}},
              .ret = "None",
              .body = init})
        .def({.name = "has_initial_migration",
              .params = {{"self"}},
              .ret = "bool",
              .doc = "Checks if there is an initial migration file.\n"
                     "\n"
                     "        Returns:\n"
                     "            bool: True if there is an initial migration file, False otherwise.\n"
                     "        ",
              .body = has_initial_migration,
              .kind = Kind::Property})
        .def({.name = "last_migration_number",
              .params = {{"self"}},
              .ret = "int",
              .ret_check = T::Int,
              .doc = "Gets the number of the last migration file.\n"
                     "\n"
                     "        Returns:\n"
                     "            int: The number of the last migration file, or -1 if there are no migration files.\n"
                     "        ",
              .body = last_migration_number,
              .kind = Kind::Property})
        .def({.name = "__iter__", .params = {{"self"}}, .ret = "Iterator[MigrationFile]", .body = iter})
        .def({.name = "_load_migration_files", .params = {{"self"}}, .ret = "None", .body = load_migration_files})
        .finish();
}
