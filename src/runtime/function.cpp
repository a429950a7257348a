// The function object: descriptor, attributes, argument binding and checks.
#include "types.hpp"

#include <cstddef>
#include <string>

namespace vk {

namespace {

const char *type_name(T t) {
    switch (t) {
        case T::Str: return "str";
        case T::Bytes: return "bytes";
        case T::Dict: return "dict";
        case T::List: return "list";
        case T::Int: return "int";
        default: return "object";
    }
}

PyTypeObject *py_type(T t) {
    switch (t) {
        case T::Str: return &PyUnicode_Type;
        case T::Bytes: return &PyBytes_Type;
        case T::Dict: return &PyDict_Type;
        case T::List: return &PyList_Type;
        case T::Int: return &PyLong_Type;
        default: return nullptr;
    }
}

// The name that the return check reports for an expected type.
const char *ret_name(T t) { return t == T::Str ? "unicode" : type_name(t); }

const char *plural(Py_ssize_t n) { return n == 1 ? "" : "s"; }

// A binding error whose text starts with the function's current __name__
// (its first conversion, "%s" or "%.200s").  A name that has no UTF-8 form
// (a lone surrogate) is formatted as a text object instead, so the message
// keeps it as it is rather than failing.  Sets the error; returns false.
template <class... A>
bool named_error(Function *f, const char *fmt, A... rest) {
    PyObject *name = Py_NewRef(f->name);  // the name may be replaced while formatting
    PyObject *msg;
    if (const char *utf8 = PyUnicode_AsUTF8(name)) {
        msg = format_text(fmt, utf8, rest...);
    } else if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
        PyErr_Clear();
        std::string alt = fmt;
        alt[alt.find('s')] = 'U';  // the first conversion is the name's
        msg = PyUnicode_FromFormat(alt.c_str(), name, rest...);
    } else {
        msg = nullptr;
    }
    Py_DECREF(name);
    if (msg) {
        PyErr_SetObject(PyExc_TypeError, msg);
        Py_DECREF(msg);
    }
    return false;
}

// Index of the keyword `key` among the function's parameter names, -1 if
// none, -2 on an error of the key's comparison.
Py_ssize_t param_index(const FuncInfo &I, PyObject *key) {
    for (int i = 0; i < I.nparams; ++i)
        if (I.names[i] == key) return i;
    for (int i = 0; i < I.nparams; ++i) {
        int r = PyObject_RichCompareBool(key, I.names[i], Py_EQ);
        if (r < 0) return -2;
        if (r) return i;
    }
    return -1;
}

// Value of the keyword argument named `name` in *out (nullptr if not
// given); false on an error of a key's comparison.
bool find_kw(PyObject *kwnames, PyObject *const *kwvalues, PyObject *name, PyObject **out) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    *out = nullptr;
    for (Py_ssize_t j = 0; j < nkw; ++j)
        if (PyTuple_GET_ITEM(kwnames, j) == name) {
            *out = kwvalues[j];
            return true;
        }
    for (Py_ssize_t j = 0; j < nkw; ++j) {
        PyObject *k = PyTuple_GET_ITEM(kwnames, j);
        if (!PyUnicode_Check(k)) continue;
        int r = PyObject_RichCompareBool(k, name, Py_EQ);
        if (r < 0) return false;
        if (r) {
            *out = kwvalues[j];
            return true;
        }
    }
    return true;
}

bool count_error(Function *f, const FuncInfo &I, bool too_many, Py_ssize_t given) {
    const char *how;
    Py_ssize_t bound;
    if (I.minpos == I.npos) {
        how = "exactly";
        bound = I.npos;
    } else if (too_many) {
        how = "at most";
        bound = I.npos;
    } else {
        how = "at least";
        bound = I.minpos;
    }
    return named_error(f, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", how, bound,
                       plural(bound), given);
}

// ---- type slots

int fn_traverse(PyObject *self, visitproc visit, void *arg) {
    Function *f = (Function *) self;
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->dict);
    Py_VISIT(f->globals);
    Py_VISIT(f->annotations);
    Py_VISIT(f->defaults);
    Py_VISIT(f->kwdefaults);
    Py_VISIT(f->doc);
    Py_VISIT(f->classcell);
    Py_VISIT(f->module);
    Py_VISIT(f->code);
    Py_VISIT(f->builtins);
    // The binder's default values are owned here as well; they are released
    // only with the function, so a call can never find one missing.
    if (f->info && f->info->owns_defaults)
        for (int i = 0; i < f->info->nparams; ++i) Py_VISIT(f->info->dflt[i]);
    return 0;
}

int fn_clear(PyObject *self) {
    Function *f = (Function *) self;
    Py_CLEAR(f->dict);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->kwdefaults);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->classcell);
    Py_CLEAR(f->module);
    Py_CLEAR(f->code);
    return 0;
}

// Globals and builtins are released with the function only, so that a
// function cleared by the collector but still called (from a finalizer in its
// cycle) has them to look names up in.  The cycle through a module's dict is
// broken by clearing the dict.
void fn_release_namespaces(Function *f) {
    Py_CLEAR(f->globals);
    Py_CLEAR(f->builtins);
}

void fn_dealloc(PyObject *self) {
    Function *f = (Function *) self;
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (f->weaklist) PyObject_ClearWeakRefs(self);
    fn_clear(self);
    fn_release_namespaces(f);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    if (f->info) {
        for (int i = 0; i < f->info->nparams; ++i) Py_CLEAR(f->info->names[i]);
        delete f->info;
        f->info = nullptr;
    }
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject *fn_descr_get(PyObject *self, PyObject *obj, PyObject *) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject *fn_repr(PyObject *self) {
    return PyUnicode_FromFormat("<function %U at %p>", ((Function *) self)->qualname, self);
}

PyObject *get_or_none(PyObject *o) { return Py_NewRef(o ? o : Py_None); }

PyObject *fn_get_doc(PyObject *self, void *) { return get_or_none(((Function *) self)->doc); }
int fn_set_doc(PyObject *self, PyObject *v, void *) {
    Py_XSETREF(((Function *) self)->doc, Py_XNewRef(v));
    return 0;
}
PyObject *fn_get_name(PyObject *self, void *) { return Py_NewRef(((Function *) self)->name); }
int set_text(PyObject **slot, PyObject *v, const char *what) {
    if (!v || !PyUnicode_Check(v)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_SETREF(*slot, Py_NewRef(v));
    return 0;
}
int fn_set_name(PyObject *self, PyObject *v, void *) {
    return set_text(&((Function *) self)->name, v, "__name__");
}
PyObject *fn_get_qualname(PyObject *self, void *) { return Py_NewRef(((Function *) self)->qualname); }
int fn_set_qualname(PyObject *self, PyObject *v, void *) {
    return set_text(&((Function *) self)->qualname, v, "__qualname__");
}
PyObject *fn_get_annotations(PyObject *self, void *) {
    Function *f = (Function *) self;
    if (!f->annotations) {
        f->annotations = PyDict_New();
        if (!f->annotations) return nullptr;
    }
    return Py_NewRef(f->annotations);
}
int fn_set_annotations(PyObject *self, PyObject *v, void *) {
    if (v && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(((Function *) self)->annotations, Py_XNewRef(v));
    return 0;
}
PyObject *fn_get_defaults(PyObject *self, void *) { return get_or_none(((Function *) self)->defaults); }
PyObject *fn_get_kwdefaults(PyObject *self, void *) {
    return get_or_none(((Function *) self)->kwdefaults);
}
PyObject *fn_get_code(PyObject *self, void *) { return get_or_none(((Function *) self)->code); }
PyObject *fn_get_globals(PyObject *self, void *) { return get_or_none(((Function *) self)->globals); }
PyObject *fn_get_closure(PyObject *, void *) { Py_RETURN_NONE; }
PyObject *fn_get_builtins(PyObject *self, void *) { return get_or_none(((Function *) self)->builtins); }

// `__module__` of a function is its own, read and set like any attribute;
// on the type it stays the type's module name (a text), which a member
// descriptor in the type's namespace would hide.
bool is_module_attr(PyObject *name) {
    return PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__module__") == 0;
}

PyObject *fn_getattro(PyObject *self, PyObject *name) {
    if (is_module_attr(name))
        return get_or_none(((Function *) self)->module);
    return PyObject_GenericGetAttr(self, name);
}

int fn_setattro(PyObject *self, PyObject *name, PyObject *value) {
    if (is_module_attr(name)) {
        Py_XSETREF(((Function *) self)->module, Py_XNewRef(value));
        return 0;
    }
    return PyObject_GenericSetAttr(self, name, value);
}

// Pickled by reference: the module and qualified name, loaded back as the
// same object (as pickle does for functions).
PyObject *fn_reduce(PyObject *self, PyObject *) { return Py_NewRef(((Function *) self)->qualname); }

PyMethodDef fn_methods[] = {
    {"__reduce__", fn_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef fn_getset[] = {
    {"__doc__", fn_get_doc, fn_set_doc, nullptr, nullptr},
    {"__name__", fn_get_name, fn_set_name, nullptr, nullptr},
    {"__qualname__", fn_get_qualname, fn_set_qualname, nullptr, nullptr},
    {"__annotations__", fn_get_annotations, fn_set_annotations, nullptr, nullptr},
    {"__defaults__", fn_get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", fn_get_kwdefaults, nullptr, nullptr, nullptr},
    {"__code__", fn_get_code, nullptr, nullptr, nullptr},
    {"__globals__", fn_get_globals, nullptr, nullptr, nullptr},
    {"__closure__", fn_get_closure, nullptr, nullptr, nullptr},
    {"__builtins__", fn_get_builtins, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef fn_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(Function, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Function, weaklist), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Function, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot fn_slots[] = {
    {Py_tp_dealloc, (void *) fn_dealloc},
    {Py_tp_traverse, (void *) fn_traverse},
    {Py_tp_clear, (void *) fn_clear},
    {Py_tp_descr_get, (void *) fn_descr_get},
    {Py_tp_call, (void *) PyVectorcall_Call},
    {Py_tp_repr, (void *) fn_repr},
    {Py_tp_getset, (void *) fn_getset},
    {Py_tp_members, (void *) fn_members},
    {Py_tp_methods, (void *) fn_methods},
    {Py_tp_getattro, (void *) fn_getattro},
    {Py_tp_setattro, (void *) fn_setattro},
    {0, nullptr},
};

}  // namespace

// The return check's failure (releases the result).
[[gnu::cold]] PyObject *ret_error(const FuncInfo &I, PyObject *r) {
    (void) raise(PyExc_TypeError, "Expected %s, got %.200s", ret_name(I.ret_check), Py_TYPE(r)->tp_name);
    Py_DECREF(r);
    return nullptr;
}

// A C++ exception that reached the boundary, as a Python error.
[[gnu::cold]] PyObject *restore_cpp_error() {
    try {
        throw;
    } catch (nb::python_error &e) {
        e.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return nullptr;
}


PyObject *exact_error(const FuncInfo &I, PyObject *const *b, int k) {
    int i = I.exact_index[k];
    // Parameter names come from the tables: always valid UTF-8.
    (void) raise(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 PyUnicode_AsUTF8(I.names[i]), I.exact_type[k]->tp_name, Py_TYPE(b[i])->tp_name);
    return nullptr;
}

bool bind_args(Function *f, const FuncInfo &I, PyObject *const *args, Py_ssize_t n, PyObject *kwnames,
               PyObject **b) {
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (I.noargs) {
        if (nkw) return named_error(f, "%.200s() takes no keyword arguments");
        if (n > I.npos) return named_error(f, "%.200s() takes no arguments (%zd given)", n - I.npos);
        if (n < I.npos) return count_error(f, I, false, n);
        for (Py_ssize_t i = 0; i < n; ++i) b[i] = args[i];
        return true;
    }
    if (n > I.npos) return count_error(f, I, true, n);
    for (Py_ssize_t i = 0; i < n; ++i) b[i] = args[i];
    for (Py_ssize_t i = n; i < I.nparams; ++i) b[i] = nullptr;
    PyObject *const *kwvalues = args + n;
    // Parameters up to the last required one, in declaration order.
    for (Py_ssize_t i = n; i <= I.last_required; ++i) {
        PyObject *v = nullptr;
        if (nkw && !find_kw(kwnames, kwvalues, I.names[i], &v)) return false;
        if (v) {
            b[i] = v;
        } else if (!I.dflt[i]) {
            if (I.kwonly[i]) return named_error(f, "%s() needs keyword-only argument %U", I.names[i]);
            return count_error(f, I, false, i);
        }
    }
    // Then the keywords, in call order.
    for (Py_ssize_t j = 0; j < nkw; ++j) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, j);
        if (!PyUnicode_Check(key)) return named_error(f, "%.200s() keywords must be strings");
        Py_ssize_t idx = param_index(I, key);
        if (idx == -2) return false;
        if (idx < 0) return named_error(f, "%s() got an unexpected keyword argument '%U'", key);
        if (idx < n) return named_error(f, "%s() got multiple values for keyword argument '%U'", key);
        if (!b[idx]) b[idx] = kwvalues[j];
    }
    for (Py_ssize_t i = n; i < I.nparams; ++i)
        if (!b[i]) b[i] = I.dflt[i];
    return true;
}

PyType_Spec function_spec = {
    VK_RUNTIME_MODULE ".function",
    sizeof(Function),
    0,
    // Immutable, as the interpreter's own function type: its call sites then
    // specialise method lookups on our functions.
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
        Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    fn_slots,
};

Ret Frame::g_lookup(Name &n) const {
    PyObject *globals = fn->globals;
    PyObject *builtins = fn->builtins;
#if VK_DICT_VERSIONS
    n.g_dict = nullptr;  // nothing valid while the lookup below runs host code
#endif
    PyObject *key = n.get();
    PyObject *v = PyDict_GetItemWithError(globals, key);
    if (v) {
#if VK_DICT_VERSIONS
        n.g_version = cpython::dict_version(globals);
        n.g_builtins = nullptr;
        n.g_value = v;
        n.g_dict = globals;
#endif
        return nb::borrow(v);
    }
    if (PyErr_Occurred()) return {};
#if VK_DICT_VERSIONS
    // Recorded before the builtins are searched: a key's __eq__ run by that
    // search may change the globals, which must then miss.
    uint64_t gv = cpython::dict_version(globals);
#endif
    v = PyDict_GetItemWithError(builtins, key);
    if (!v) {
        if (PyErr_Occurred()) return {};
        return raise(PyExc_NameError, "name '%U' is not defined", key);
    }
#if VK_DICT_VERSIONS
    n.g_version = gv;
    n.g_builtins = builtins;
    n.g_builtins_version = cpython::dict_version(builtins);
    n.g_value = v;
    n.g_dict = globals;
#endif
    return nb::borrow(v);
}

// The class a body that calls super() was defined in: what its class cell
// holds (borrowed), or null with the interpreter's error for a cell that is
// missing, still empty or holds something else.
static PyObject *defining_class(Function *fn) {
    const char *fault;
    PyObject *klass = fn->classcell ? PyCell_GET(fn->classcell) : nullptr;
    if (klass && PyType_Check(klass)) return klass;
    if (!fn->classcell) fault = "super(): __class__ cell not found";
    else if (!klass) fault = "super(): empty __class__ cell";
    else fault = "super(): __class__ is not a type (%s)";
    (void) raise(PyExc_RuntimeError, fault, klass ? Py_TYPE(klass)->tp_name : "");
    return nullptr;
}

Ret Frame::super_attr(Name &n) const {
    PyObject *klass = defining_class(fn);
    if (!klass) return {};
    PyObject *args[2] = {klass, a[0]};
    nb::object sup = TRY(check(PyObject_Vectorcall((PyObject *) &PySuper_Type, args, 2, nullptr)));
    return attr(sup, n);
}

Ret Frame::super_call_array(Name &n, PyObject **buf, size_t npos, PyObject *kwnames) const {
    PyObject *self = a[0];
    // Owned: a lookup below can run host code that changes the class's bases.
    nb::object mro_ref = nb::borrow(Py_TYPE(self)->tp_mro);
    nb::object klass = nb::borrow(fn->classcell ? PyCell_GET(fn->classcell) : nullptr);
    PyObject *mro = mro_ref.ptr();
    if (klass.ptr() && mro && PyTuple_Check(mro)) {
        Py_ssize_t size = PyTuple_GET_SIZE(mro), i = 0;
        while (i < size && PyTuple_GET_ITEM(mro, i) != klass.ptr()) ++i;
        nb::object found;
        for (++i; i < size && !found.ptr(); ++i) {
            nb::object dict = nb::steal(cpython::type_dict((PyTypeObject *) PyTuple_GET_ITEM(mro, i)));
            if (!dict.ptr()) {
                if (PyErr_Occurred()) return {};
                continue;
            }
            PyObject *v = PyDict_GetItemWithError(dict.ptr(), n.get());
            if (v) found = nb::borrow(v);
            else if (PyErr_Occurred()) return {};
        }
        if (found.ptr() && (PyFunction_Check(found.ptr()) ||
                            PyType_HasFeature(Py_TYPE(found.ptr()), Py_TPFLAGS_METHOD_DESCRIPTOR))) {
            buf[1] = self;
            return check(PyObject_Vectorcall(found.ptr(), buf + 1, (1 + npos) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                             kwnames));
        }
    }
    // Anything else (not found, another kind of attribute, a class that is
    // not on the MRO, a cell that does not hold the class) goes through
    // super() itself.
    nb::object method = TRY(super_attr(n));
    return Ret::steal(call_array(method.ptr(), buf + 2, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

namespace {

// globals[key], or a null object when absent.
VK_LOAD nb::object dict_item(nb::handle globals, const char *key) {
    PyObject *v = PyDict_GetItemString(globals.ptr(), key);
    return nb::borrow(v);
}

// The builtins a function of this module sees, fixed when it is made: the
// module's __builtins__ (a module stands for its dict), else the running
// interpreter's.
VK_LOAD nb::object builtins_of(nb::handle globals) {
    nb::object b = dict_item(globals, "__builtins__");
    if (b.ptr() && PyModule_Check(b.ptr())) b = nb::borrow(PyModule_GetDict(b.ptr()));
    if (b.ptr() && PyDict_Check(b.ptr())) return b;
    PyObject *current = PyEval_GetBuiltins();
    if (!current) raise_current();
    return nb::borrow(current);
}

}  // namespace

VK_LOAD nb::object make_function(const FuncDef &def, nb::handle globals, nb::handle qualname, nb::handle classcell) {
    init_types();
    int np = int(def.params.size());
    if (np > kMaxParams) load_raise(PyExc_SystemError, "too many parameters in %s", def.name);
    auto info = std::make_unique<FuncInfo>();
    FuncInfo &I = *info;
    I.ret_check = def.ret_check;
    I.ret_type = py_type(def.ret_check);
    I.nparams = np;
    nb::object annotations = load_check(PyDict_New());
    nb::object defaults_list = load_check(PyList_New(0));
    nb::object kwdefaults = load_check(PyDict_New());
    Py_ssize_t nlocals = np + Py_ssize_t(def.locals.size());
    nb::object varnames = load_check(PyTuple_New(nlocals));
    for (size_t i = 0; i < def.locals.size(); ++i)
        PyTuple_SET_ITEM(varnames.ptr(), np + Py_ssize_t(i), load_check(PyUnicode_InternFromString(def.locals[i])).release().ptr());
    bool leading = true;
    for (int i = 0; i < np; ++i) {
        const Param &p = def.params[i];
        nb::object nm = load_check(PyUnicode_InternFromString(p.name));
        I.names[i] = Py_NewRef(nm.ptr());
        PyTuple_SET_ITEM(varnames.ptr(), i, Py_NewRef(nm.ptr()));
        I.kwonly[i] = p.kwonly;
        I.dflt[i] = p.dflt.ptr();
        if (p.exact != T::Any) {
            I.exact_index[I.nexact] = i;
            I.exact_type[I.nexact++] = py_type(p.exact);
        }
        if (p.kwonly) {
            ++I.nkwonly;
            if (p.dflt.ptr()) load_check_int(PyDict_SetItem(kwdefaults.ptr(), nm.ptr(), p.dflt.ptr()));
        } else {
            ++I.npos;
            if (p.dflt.ptr()) {
                leading = false;
                load_check_int(PyList_Append(defaults_list.ptr(), p.dflt.ptr()));
            } else if (leading) {
                ++I.minpos;
            }
        }
        if (!p.dflt.ptr()) I.last_required = i;
        if (p.ann) {
            nb::object t = text_constant(p.ann);
            load_check_int(PyDict_SetItem(annotations.ptr(), nm.ptr(), t.ptr()));
        }
    }
    if (def.ret) {
        nb::object t = text_constant(def.ret);
        load_check_int(PyDict_SetItemString(annotations.ptr(), "return", t.ptr()));
    }
    int self_params = def.kind == Kind::Static ? 0 : 1;
    I.noargs = (np == self_params) && I.nkwonly == 0;
    I.positional = I.nkwonly == 0 ? I.npos : -1;

    nb::object name = load_check(PyUnicode_InternFromString(def.name));
    // A code object carrying the parameter layout, so that introspection
    // (inspect.signature) reads the parameters as it would for a function.
    nb::object file = dict_item(globals, "__file__");
    nb::object modname = dict_item(globals, "__name__");
    nb::object filename = file.ptr() ? file : modname;
    if (!filename.ptr() || !PyUnicode_Check(filename.ptr())) filename = load_check(PyUnicode_FromString("<vaskor>"));
    // The file name is set through replace(): a path need not have a UTF-8 form.
    nb::object code = nb::steal((PyObject *) PyCode_NewEmpty("<vaskor>", def.name, 0));
    if (!code.ptr()) raise_current();
    {
        static Name n_replace{"replace"};
        nb::object replace = must(attr(code, n_replace));
        nb::object kw = load_check(PyDict_New());
        auto put = [&](const char *k, PyObject *v) {
            load_check_int(PyDict_SetItemString(kw.ptr(), k, v));
            Py_DECREF(v);
        };
        put("co_argcount", PyLong_FromLong(I.npos));
        put("co_posonlyargcount", PyLong_FromLong(0));
        put("co_kwonlyargcount", PyLong_FromLong(I.nkwonly));
        put("co_nlocals", PyLong_FromSsize_t(nlocals));
        put("co_flags", PyLong_FromLong(CO_OPTIMIZED | CO_NEWLOCALS | (def.generator ? CO_GENERATOR : 0)));
        load_check_int(PyDict_SetItemString(kw.ptr(), "co_varnames", varnames.ptr()));
        load_check_int(PyDict_SetItemString(kw.ptr(), "co_filename", filename.ptr()));
#if PY_VERSION_HEX >= 0x030B0000
        load_check_int(PyDict_SetItemString(kw.ptr(), "co_qualname", qualname.ptr()));
#endif
        code = must(load_check(PyObject_Call(replace.ptr(), empty_tuple, kw.ptr())));
    }

    Function *f = (Function *) PyType_GenericAlloc(function_type, 0);
    if (!f) raise_current();
    nb::object result = nb::steal((PyObject *) f);
    f->vectorcall = def.body.entry ? def.body.entry : &entry<empty_body>;
    f->info = info.release();
    // Default values are owned by the function through __defaults__/__kwdefaults__
    // and through these references.
    f->name = name.release().ptr();
    f->qualname = Py_NewRef(qualname.ptr());
    f->module = Py_NewRef(modname.ptr() ? modname.ptr() : Py_None);
    f->builtins = builtins_of(globals).release().ptr();
    f->doc = def.doc ? PyUnicode_FromString(def.doc) : Py_NewRef(Py_None);
    if (!f->doc) raise_current();
    f->globals = Py_NewRef(globals.ptr());
    f->annotations = annotations.release().ptr();
    if (PyList_GET_SIZE(defaults_list.ptr())) {
        f->defaults = PyList_AsTuple(defaults_list.ptr());
        if (!f->defaults) raise_current();
    }
    if (PyDict_GET_SIZE(kwdefaults.ptr())) f->kwdefaults = kwdefaults.release().ptr();
    f->code = code.release().ptr();
    f->classcell = Py_XNewRef(classcell.ptr());
    for (int i = 0; i < np; ++i) Py_XINCREF(f->info->dflt[i]);
    f->info->owns_defaults = true;
    return result;
}

FuncInfo::~FuncInfo() {
    if (owns_defaults)
        for (int i = 0; i < nparams; ++i) Py_XDECREF(dflt[i]);
}

}  // namespace vk
