// Module bodies: imports, globals, class creation, shared runtime types.
#include "types.hpp"

#include <string>

namespace vk {

PyTypeObject *function_type = nullptr;
PyTypeObject *generator_type = nullptr;

namespace {
constexpr const char *kRuntimeModule = VK_RUNTIME_MODULE;
constexpr const char *kInitSlot = VK_RUNTIME_MODULE ".init_slot";

// Whether this library's module init has begun, and whether a name or an
// integer constant made before it (while the library was loaded) could not
// be made.
bool exec_started = false;
bool names_failed = false;
}  // namespace

// A value made when it is declared: null, on failure, comes back as the
// error here (while the library is still loading, kept for the module's
// init to report).
VK_LOAD static PyObject *made(PyObject *obj) {
    if (!obj) {
        // (a library is loaded by an import, with no error pending)
        if (!exec_started) {
            PyErr_Clear();
            names_failed = true;
        } else {
            raise_current();
        }
    }
    return obj;
}

VK_LOAD PyObject *make_name(const char *text) { return made(PyUnicode_InternFromString(text)); }
VK_LOAD PyObject *make_int(long value) { return made(PyLong_FromLong(value)); }

initproc python_init_slot = nullptr;
PyObject *init_name = nullptr;
PyObject *empty_tuple = nullptr;

VK_LOAD void init_types() {
    if (function_type) return;
    init_name = load_check(PyUnicode_InternFromString("__init__")).release().ptr();
    empty_tuple = load_check(PyTuple_New(0)).release().ptr();
    // The first module that loads makes the types and the runtime's module
    // that holds them; every later one takes them from there.
    PyObject *modules = PyImport_GetModuleDict();
    PyObject *rt = PyDict_GetItemString(modules, kRuntimeModule);
    if (rt) {
        nb::object f = load_check(PyObject_GetAttrString(rt, "function"));
        nb::object g = load_check(PyObject_GetAttrString(rt, "generator"));
        nb::object slot = load_check(PyObject_GetAttrString(rt, "init_slot"));
        python_init_slot = (initproc) PyCapsule_GetPointer(slot.ptr(), kInitSlot);
        if (!python_init_slot) raise_current();
        function_type = (PyTypeObject *) f.release().ptr();
        generator_type = (PyTypeObject *) g.release().ptr();
        return;
    }
    // A class with an __init__ of its own in its namespace gets the
    // interpreter's init slot for such classes: read off a throwaway one.
    nb::object ns = load_check(PyDict_New());
    load_check_int(PyDict_SetItem(ns.ptr(), init_name, Py_None));
    nb::object cls = load_check(PyObject_CallFunction((PyObject *) &PyType_Type, "s()O", "_", ns.ptr()));
    initproc slot = ((PyTypeObject *) cls.ptr())->tp_init;
    nb::object slot_capsule = load_check(PyCapsule_New((void *) slot, kInitSlot, nullptr));
    nb::object f = load_check(PyType_FromSpec(&function_spec));
    nb::object g = load_check(PyType_FromSpec(&generator_spec));
    nb::object mod = load_check(PyModule_New(kRuntimeModule));
    load_check_int(PyObject_SetAttrString(mod.ptr(), "function", f.ptr()));
    load_check_int(PyObject_SetAttrString(mod.ptr(), "generator", g.ptr()));
    load_check_int(PyObject_SetAttrString(mod.ptr(), "init_slot", slot_capsule.ptr()));
    // Generators of every module are collections.abc.Generator instances.
    nb::object abc = load_check(PyImport_ImportModule("collections.abc"));
    nb::object gen_abc = load_check(PyObject_GetAttrString(abc.ptr(), "Generator"));
    load_check(PyObject_CallMethod(gen_abc.ptr(), "register", "O", g.ptr()));
    load_check_int(PyDict_SetItemString(modules, kRuntimeModule, mod.ptr()));
    python_init_slot = slot;
    function_type = (PyTypeObject *) f.release().ptr();
    generator_type = (PyTypeObject *) g.release().ptr();
}

VK_LOAD int module_exec(PyObject *m, void (*body)(Module &)) {
    exec_started = true;
    if (names_failed) {
        PyErr_NoMemory();
        return -1;
    }
    try {
        init_types();
        Module mod{nb::handle(m)};
        // As for a module whose body was executed: its functions' builtins.
        if (!PyDict_GetItemString(mod.dict, "__builtins__")) {
            nb::object builtins = load_check(PyImport_ImportModule("builtins"));
            mod.set("__builtins__", nb::borrow(PyModule_GetDict(builtins.ptr())));
        }
        body(mod);
        return 0;
    } catch (nb::python_error &e) {
        e.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_ImportError, "unexpected C++ exception");
    }
    return -1;
}

VK_LOAD Module::Module(nb::handle mod) : m(mod) {
    dict = PyModule_GetDict(mod.ptr());
    name = load_check(PyObject_GetAttrString(mod.ptr(), "__name__"));
}

VK_LOAD nb::object Module::get(const char *n) const {
    PyObject *v = PyDict_GetItemString(dict, n);
    if (!v) load_raise(PyExc_NameError, "name '%s' is not defined", n);
    return nb::borrow(v);
}

VK_LOAD void Module::set(const char *n, nb::handle v) { load_check_int(PyDict_SetItemString(dict, n, v.ptr())); }

VK_LOAD void Module::import_from(const char *modname, std::initializer_list<const char *> names) {
    nb::object fromlist = load_check(PyTuple_New(Py_ssize_t(names.size())));
    Py_ssize_t i = 0;
    for (const char *n : names) PyTuple_SET_ITEM(fromlist.ptr(), i++, load_check(PyUnicode_FromString(n)).release().ptr());
    nb::object src = load_check(PyImport_ImportModuleLevel(modname, dict, nullptr, fromlist.ptr(), 0));
    i = 0;
    for (const char *n : names) {
        PyObject *key = PyTuple_GET_ITEM(fromlist.ptr(), i++);
        PyObject *v = PyObject_GetAttr(src.ptr(), key);
        if (!v) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) raise_current();
            PyErr_Clear();
            // A submodule that is imported but not bound in its package yet.
            std::string full = std::string(modname) + "." + n;
            v = Py_XNewRef(PyDict_GetItemString(PyImport_GetModuleDict(), full.c_str()));
            if (!v) load_raise(PyExc_ImportError, "cannot import name %S", key);
        }
        nb::object value = nb::steal(v);
        set(n, value);
    }
}

VK_LOAD void Module::import_as(const char *modname, const char *alias) {
    nb::object mod = load_check(PyImport_ImportModule(modname));
    set(alias, mod);
}

VK_LOAD nb::object text_constant(const char *s) {
    PyObject *t = PyUnicode_FromString(s);
    if (!t) raise_current();
    bool name_like = true;
    for (const char *c = s; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_')) {
            name_like = false;
            break;
        }
    if (name_like) PyUnicode_InternInPlace(&t);
    return nb::steal(t);
}

VK_LOAD nb::object Module::text_enum(const char *n, const char *doc,
                             std::initializer_list<std::pair<const char *, const char *>> members) {
    ClassBuilder cb(*this, n, {nb::handle((PyObject *) &PyUnicode_Type), get("Enum")}, doc);
    for (auto &mv : members) cb.attr(mv.first, text_constant(mv.second));
    return cb.finish();
}

// ---------------------------------------------------------------- classes

namespace {

VK_LOAD PyObject *calculate_metaclass(PyObject *bases) {
    PyObject *winner = (PyObject *) &PyType_Type;
    Py_ssize_t n = PyTuple_GET_SIZE(bases);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *t = (PyObject *) Py_TYPE(PyTuple_GET_ITEM(bases, i));
        if (PyType_IsSubtype((PyTypeObject *) winner, (PyTypeObject *) t)) continue;
        if (PyType_IsSubtype((PyTypeObject *) t, (PyTypeObject *) winner)) {
            winner = t;
            continue;
        }
        load_raise(PyExc_TypeError,
              "metaclass conflict: the metaclass of a derived class must be a (non-strict) "
              "subclass of the metaclasses of all its bases");
    }
    return winner;
}

VK_LOAD void ns_set(nb::handle ns, const char *key, nb::handle v) {
    nb::object k = load_check(PyUnicode_InternFromString(key));
    load_check_int(PyObject_SetItem(ns.ptr(), k.ptr(), v.ptr()));
}

}  // namespace

VK_LOAD ClassBuilder::ClassBuilder(Module &mod, const char *name, std::initializer_list<nb::handle> bases,
                           const char *doc, bool annotated)
    : mod_(mod) {
    name_ = load_check(PyUnicode_InternFromString(name));
    qualname_ = nb::borrow(name_);
    bases_ = load_check(PyTuple_New(Py_ssize_t(bases.size())));
    Py_ssize_t i = 0;
    for (nb::handle b : bases) PyTuple_SET_ITEM(bases_.ptr(), i++, Py_NewRef(b.ptr()));
    meta_ = nb::borrow(calculate_metaclass(bases_.ptr()));
    static Name n_prepare{"__prepare__"};
    nb::object prepare = must(vk::attr(meta_, n_prepare));
    ns_ = must(call(prepare, {name_, bases_}));
    ns_set(ns_, "__module__", mod.name);
    ns_set(ns_, "__qualname__", qualname_);
    if (doc) ns_set(ns_, "__doc__", load_check(PyUnicode_FromString(doc)));
    if (annotated) {
        annotations_ = load_check(PyDict_New());
        ns_set(ns_, "__annotations__", annotations_);
    }
}

VK_LOAD ClassBuilder &ClassBuilder::ann(const char *field, const char *text) {
    if (!annotations_.ptr()) load_raise(PyExc_SystemError, "class %U was not declared annotated", name_.ptr());
    nb::object t = text_constant(text);
    load_check_int(PyDict_SetItemString(annotations_.ptr(), field, t.ptr()));
    return *this;
}

VK_LOAD ClassBuilder &ClassBuilder::ann(const char *field, const char *text, nb::handle value) {
    attr(field, value);
    return ann(field, text);
}

VK_LOAD ClassBuilder &ClassBuilder::attr(const char *n, nb::handle value) {
    ns_set(ns_, n, value);
    return *this;
}

VK_LOAD ClassBuilder &ClassBuilder::def(const FuncDef &d) {
    nb::object qn = load_check(PyUnicode_FromFormat("%U.%s", qualname_.ptr(), d.name));
    if (d.uses_super && !classcell_.ptr()) classcell_ = load_check(PyCell_New(nullptr));
    nb::object f = make_function(d, mod_.dict, qn, d.uses_super ? nb::handle(classcell_) : nb::handle());
    nb::object member;
    switch (d.kind) {
        case Kind::Method: member = f; break;
        case Kind::Static: member = load_check(PyObject_CallOneArg((PyObject *) &PyStaticMethod_Type, f.ptr())); break;
        case Kind::Class: member = load_check(PyObject_CallOneArg((PyObject *) &PyClassMethod_Type, f.ptr())); break;
        case Kind::Property: member = load_check(PyObject_CallOneArg((PyObject *) &PyProperty_Type, f.ptr())); break;
        case Kind::Abstract: member = load_check(PyObject_CallOneArg(mod_.get("abstractmethod").ptr(), f.ptr())); break;
    }
    ns_set(ns_, d.name, member);
    return *this;
}

VK_LOAD nb::object ClassBuilder::finish() {
    // A class whose methods call super() hands the metaclass its cell last,
    // as a class body does; type.__new__ puts the class in it, so those
    // methods know their class while the class is still being set up (in a
    // base's __init_subclass__, say).
    if (classcell_.ptr()) ns_set(ns_, "__classcell__", classcell_);
    nb::object cls = must(call(meta_, {name_, bases_, ns_}));
    if (classcell_.ptr() && PyType_Check(cls.ptr())) {
        PyObject *in_cell = PyCell_GET(classcell_.ptr());
        if (in_cell != cls.ptr()) {
            if (!in_cell)
                load_raise(PyExc_RuntimeError,
                           "__class__ not set defining %.200R as %.200R. Was __classcell__ propagated to type.__new__?",
                           name_.ptr(), cls.ptr());
            load_raise(PyExc_TypeError, "__class__ set to %.200R defining %.200R as %.200R", in_cell, name_.ptr(),
                       cls.ptr());
        }
    }
    // A class of the interpreter's own class call whose instances
    // object.__new__ makes is called without the argument tuple and keyword
    // dict (see class_call); subclasses do not inherit it.
    PyTypeObject *tp = (PyTypeObject *) cls.ptr();
    if (PyType_Check(cls.ptr()) && Py_TYPE(tp)->tp_call == PyType_Type.tp_call &&
        tp->tp_new == PyBaseObject_Type.tp_new && !tp->tp_vectorcall)
        tp->tp_vectorcall = class_call;
    load_check_int(PyDict_SetItem(mod_.dict, name_.ptr(), cls.ptr()));
    return cls;
}

VK_LOAD nb::object ClassBuilder::finish_dataclass() {
    nb::object cls = finish();
    cls = must(call(mod_.get("dataclass"), {cls}));
    load_check_int(PyDict_SetItem(mod_.dict, name_.ptr(), cls.ptr()));
    return cls;
}

}  // namespace vk
