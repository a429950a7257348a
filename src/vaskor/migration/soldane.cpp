// vaskor.migration.soldane: the loader that lists the numbered migration files
// of one module directory.
#include "vk.hpp"

using namespace vk;

namespace {

// Interned attribute names on the instance. `__init__` sets all four and every other method reads
// them. `_migrations_files` holds the list of records that the loader fills and then sorts.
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
// `s_py` is compared with the lowercased suffix, so a `.PY` file also counts. `s_underscore` is
// the separator used to split the stem.
Name s_py{".py"};
Name s_underscore{"_"};

// These names pair up by position with the four arguments passed to `MigrationFile` in the loader,
// so their order must stay in step with `{file, module_type, module_name, number}`.
Kw kw_record{"path", "type", "module", "number"};
Kw kw_key{"key"};

// `k_one` is the maxsplit for the stem. `k_minus_one` is both the index of the last record and the
// fallback result of `last_migration_number`.
Int k_zero{0};
Int k_one{1};
Int k_minus_one{-1};

// The sort key `lambda record: record.number`.
PyObject *number_key() {
    // Built once on the first call as `operator.attrgetter("number")`. The released reference is
    // kept for the life of the process and never decremented.
    static PyObject *key = [] {
        nb::object op = must(check(PyImport_ImportModule("operator")));
        nb::object getter = must(check(PyObject_GetAttrString(op.ptr(), "attrgetter")));
        return must(call(getter, {n_number})).release().ptr();
    }();
    return key;
}

// `f[0]` is self and `f[1]` to `f[3]` are the three declared parameters in order. `module_name`
// arrives as `None` when omitted.
VK_BODY Ret init(Frame &f) {
    nb::handle self = f[0];
    TRY(set_attr(self, n__migrations_path, f[1]));
    TRY(set_attr(self, n__module_type, f[2]));
    TRY(set_attr(self, n__module_name, f[3]));
    // The empty list must exist before `_load_migration_files` runs, because the loader appends to
    // `self._migrations_files`.
    nb::object files = TRY(check(PyList_New(0)));
    TRY(set_attr(self, n__migrations_files, files));
    TRY(call_method(self, n__load_migration_files, {}));
    return nb::none();
}

VK_BODY Ret load_migration_files(Frame &f) {
    nb::handle self = f[0];
    nb::object path = TRY(attr(self, n__migrations_path));
    // A missing directory leaves the list empty. `has_initial_migration` is then False and
    // `last_migration_number` is -1.
    if (!TRY(truth(TRY(call_method(path, n_exists, {}))))) return nb::none();

    path = TRY(attr(self, n__migrations_path));
    nb::object listing = TRY(call_method(path, n_iterdir, {}));
    TRY(for_each(listing, [&](nb::handle file) -> Status {
        // Returning true skips this entry and moves on to the next one; directories and non-`.py`
        // files are ignored.
        if (!TRY(truth(TRY(call_method(file, n_is_file, {}))))) return true;
        nb::object suffix = TRY(attr(file, n_suffix));
        if (TRY(text_ne(TRY(call_method(suffix, n_lower, {})), s_py))) return true;

        nb::object stem = TRY(attr(file, n_stem));
        // With maxsplit 1, stem `"0003_add_users"` gives `["0003", "add_users"]`, and the head
        // becomes 3. A stem with no underscore, such as `"0007"`, gives 7. A non-numeric head
        // makes `int()` raise `ValueError`, which leaves the loader.
        nb::object parts = TRY(call_method(stem, n_split, {s_underscore, k_one}));
        // For an exact list, the first item is read directly; any other result goes through a
        // normal subscript.
        nb::object head = PyList_CheckExact(parts.ptr()) && PyList_GET_SIZE(parts.ptr()) > 0
                              ? nb::borrow(PyList_GET_ITEM(parts.ptr(), 0))
                              : TRY(getitem(parts, k_zero));
        nb::object number = TRY(check(PyNumber_Long(head.ptr())));

        // self._migrations_files.append(MigrationFile(path=file, type=self._module_type,
        //                                             module=self._module_name, number=number))
        nb::object files = TRY(attr(self, n__migrations_files));
        // For an exact list, appending skips the method lookup. A subclass or other container uses
        // its own `append`, so overrides are still called.
        nb::object append = PyList_CheckExact(files.ptr()) ? nb::object() : TRY(attr(files, n_append));
        // `MigrationFile` is looked up in the module globals, where it was imported from
        // `vaskor.migration.bemrith`.
        nb::object record_cls = TRY(f.g(n_MigrationFile));
        nb::object module_type = TRY(attr(self, n__module_type));
        nb::object module_name = TRY(attr(self, n__module_name));
        nb::object record = TRY(call(record_cls, {file, module_type, module_name, number}, &kw_record));
        if (append.ptr()) return call(append, {record}).ok();
        return list_append(files.ptr(), record.ptr());
    }));

    // Sorting happens once, after every file is appended, because `iterdir` order is arbitrary.
    // Python's sort is stable, so equal numbers keep their listing order.
    nb::object files = TRY(attr(self, n__migrations_files));
    TRY(call_method(files, n_sort, {number_key()}, &kw_key));
    return nb::none();
}

// Walks the whole list and counts every record whose `is_initial` is truthy. The result is True
// only when the count is above zero.
VK_BODY Ret has_initial_migration(Frame &f) {
    nb::object files = TRY(attr(f[0], n__migrations_files));
    Py_ssize_t count = 0;
    TRY(for_each(files, [&](nb::handle record) -> Status {
        if (TRY(truth(TRY(attr_property(record, n_is_initial))))) ++count;
        return true;
    }));
    return nb::bool_(count > 0);
}

// try: return self._migrations_files[-1].number
// except IndexError: return -1
VK_BODY Ret last_migration_number(Frame &f) {
    // The lambda stands in for the try body: any failure comes back as an empty `Ret` with the
    // Python error still set.
    Ret number = [&]() -> Ret {
        nb::object files = TRY(attr(f[0], n__migrations_files));
        if (PyList_CheckExact(files.ptr())) {
            Py_ssize_t n = PyList_GET_SIZE(files.ptr());
            // An empty list yields -1 directly, without raising and catching `IndexError`.
            if (!n) return nb::borrow(k_minus_one.get());  // the IndexError of the subscript, caught
            nb::object last = nb::borrow(PyList_GET_ITEM(files.ptr(), n - 1));
            return attr(last, n_number);
        }
        // A non-list container is subscripted with -1 and may raise `IndexError`, which is caught
        // below.
        nb::object last = TRY(getitem(files, k_minus_one));
        return attr(last, n_number);
    }();
    if (number.ok()) return number;
    // Only `IndexError` becomes -1; any other error, such as a record without `number`,
    // propagates.
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) return {};
    PyErr_Clear();
    return nb::borrow(k_minus_one.get());
}

// Each call returns a fresh iterator over the list, in its sorted order.
VK_BODY Ret iter(Frame &f) {
    nb::object files = TRY(attr(f[0], n__migrations_files));
    return check(PyObject_GetIter(files.ptr()));
}

}  // namespace

VK_MODULE(soldane) {
    mod.import_from("collections.abc", {"Iterator"});
    mod.import_from("pathlib", {"Path"});
    mod.import_from("vaskor.migration.bemrith", {"MigrationFile", "ModuleTypes"});

    // Both properties are recomputed from the list on every access rather than cached.
    ClassBuilder(mod, "MigrationsLoader", {}, "Loads and manages migration files from a specified directory.")
        .def({.name = "__init__",
              .params = {{"self"},
                         {"migrations_dir", "Path"},
                         {"module_type", "ModuleTypes"},
                         {"module_name", "str | None", T::Any, false, nb::none()}},
              .ret = "None",
              .body = body<init>})
        .def({.name = "has_initial_migration",
              .params = {{"self"}},
              .ret = "bool",
              .doc = "Checks if there is an initial migration file.\n"
                     "\n"
                     "        Returns:\n"
                     "            bool: True if there is an initial migration file, False otherwise.\n"
                     "        ",
              .body = body<has_initial_migration>,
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
              .body = body<last_migration_number>,
              .kind = Kind::Property})
        .def({.name = "__iter__", .params = {{"self"}}, .ret = "Iterator[MigrationFile]", .body = body<iter>})
        .def({.name = "_load_migration_files", .params = {{"self"}}, .ret = "None", .body = body<load_migration_files>})
        .finish();
}
