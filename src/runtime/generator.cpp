// The generator type used by generator methods.
//
// A generator wraps a GenBody.  Bodies hold no exception handlers, so an
// exception thrown in at a suspension point ends the generator and propagates.
#include "types.hpp"

namespace vk {

namespace {

struct Generator {
    PyObject_HEAD
    GenBody *body;
    PyObject *name;
    PyObject *qualname;
    PyObject *weaklist;
    bool started;
    bool running;
};

void finish(Generator *g) {
    GenBody *b = g->body;
    g->body = nullptr;
    if (!b) return;
    // Releasing the body's objects can run finalizers: they must not see a
    // pending error, which is kept aside meanwhile.
    PyObject *pending = fetch_exception();
    delete b;
    if (pending) restore_exception(pending);
}

// A StopIteration leaving the body becomes RuntimeError, chained through
// __context__.
void replace_stop_iteration() {
    if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return;
    PyObject *exc = fetch_exception();
    PyErr_SetString(PyExc_RuntimeError, "generator raised StopIteration");
    PyObject *rt = fetch_exception();
    PyException_SetContext(rt, exc);  // steals exc
    restore_exception(rt);
}

// Run the body once.  Returns the item, or nullptr: with an error set when
// the body raised, without one when it returned.
PyObject *resume(Generator *g) {
    if (g->running) {
        PyErr_SetString(PyExc_ValueError, "generator already executing");
        return nullptr;
    }
    if (!g->body) return nullptr;
    g->started = true;
    g->running = true;
    PyObject *item = nullptr;
    try {
        Ret r = g->body->next();
        if (r.ok()) item = r.take().release().ptr();
    } catch (...) {
        restore_cpp_error();
    }
    g->running = false;
    if (!item) {
        if (PyErr_Occurred()) replace_stop_iteration();
        finish(g);
    }
    return item;
}

PyObject *gen_iternext(PyObject *self) { return resume((Generator *) self); }

PyObject *gen_send(PyObject *self, PyObject *value) {
    Generator *g = (Generator *) self;
    if (g->body && !g->running && !g->started && value != Py_None) {
        PyErr_SetString(PyExc_TypeError, "can't send non-None value to a just-started generator");
        return nullptr;
    }
    PyObject *item = resume(g);
    if (!item && !PyErr_Occurred()) PyErr_SetNone(PyExc_StopIteration);
    return item;
}

// Build the exception instance that throw() raises, as the interpreter does.
PyObject *make_thrown(PyObject *typ, PyObject *val, PyObject *tb) {
    if (tb == Py_None) tb = nullptr;
    if (tb && !PyTraceBack_Check(tb)) {
        PyErr_SetString(PyExc_TypeError, "throw() third argument must be a traceback object");
        return nullptr;
    }
    PyObject *exc;
    if (PyExceptionClass_Check(typ)) {
        // A value that is already an instance of the class (by the class's
        // own subclass test, whose errors propagate) is raised as it is;
        // anything else is the argument (or argument tuple) of a new one.
        int is_instance = 0;
        if (val && PyExceptionInstance_Check(val)) {
            is_instance = PyObject_IsSubclass((PyObject *) Py_TYPE(val), typ);
            if (is_instance < 0) return nullptr;
        }
        if (is_instance) {
            exc = Py_NewRef(val);
        } else if (!val || val == Py_None) {
            exc = PyObject_CallNoArgs(typ);
        } else if (PyTuple_Check(val)) {
            exc = PyObject_Call(typ, val, nullptr);
        } else {
            exc = PyObject_CallOneArg(typ, val);
        }
        if (!exc) return nullptr;
        if (!PyExceptionInstance_Check(exc)) {
            PyErr_Format(PyExc_TypeError,
                         "calling %R should have returned an instance of BaseException, not %s",
                         typ, Py_TYPE(exc)->tp_name);
            Py_DECREF(exc);
            return nullptr;
        }
    } else if (PyExceptionInstance_Check(typ)) {
        if (val && val != Py_None) {
            PyErr_SetString(PyExc_TypeError, "instance exception may not have a separate value");
            return nullptr;
        }
        exc = Py_NewRef(typ);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "exceptions must be classes or instances deriving from BaseException, not %s",
                     Py_TYPE(typ)->tp_name);
        return nullptr;
    }
    if (tb && PyException_SetTraceback(exc, tb) < 0) {
        Py_DECREF(exc);
        return nullptr;
    }
    return exc;
}

PyObject *gen_throw(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    Generator *g = (Generator *) self;
    if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "throw expected at least 1 argument, got %zd", nargs);
        return nullptr;
    }
    if (nargs > 3) {
        PyErr_Format(PyExc_TypeError, "throw expected at most 3 arguments, got %zd", nargs);
        return nullptr;
    }
    PyObject *exc = make_thrown(args[0], nargs > 1 ? args[1] : nullptr, nargs > 2 ? args[2] : nullptr);
    if (!exc) return nullptr;
    if (g->running) {
        Py_DECREF(exc);
        PyErr_SetString(PyExc_ValueError, "generator already executing");
        return nullptr;
    }
    bool live = g->body != nullptr;
    restore_exception(exc);  // steals
    if (live) {
        // Raised at the suspension point; nothing in a body handles it.
        replace_stop_iteration();
        finish(g);
    }
    return nullptr;
}

PyObject *gen_close(PyObject *self, PyObject *) {
    Generator *g = (Generator *) self;
    if (g->running) {
        PyErr_SetString(PyExc_ValueError, "generator already executing");
        return nullptr;
    }
    // GeneratorExit raised at the suspension point ends the body; close()
    // swallows it.
    finish(g);
    Py_RETURN_NONE;
}

PyObject *gen_self_iter(PyObject *self) { return Py_NewRef(self); }

int gen_traverse(PyObject *self, visitproc visit, void *arg) {
    Generator *g = (Generator *) self;
    Py_VISIT(Py_TYPE(self));
    if (g->body) return g->body->traverse(visit, arg);
    return 0;
}

int gen_clear(PyObject *self) {
    Generator *g = (Generator *) self;
    if (!g->running) finish(g);
    return 0;
}

void gen_dealloc(PyObject *self) {
    Generator *g = (Generator *) self;
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (g->weaklist) PyObject_ClearWeakRefs(self);
    finish(g);
    Py_CLEAR(g->name);
    Py_CLEAR(g->qualname);
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject *gen_repr(PyObject *self) {
    return PyUnicode_FromFormat("<generator object %U at %p>", ((Generator *) self)->qualname, self);
}

PyObject *gen_get_running(PyObject *self, void *) {
    return PyBool_FromLong(((Generator *) self)->running);
}
PyObject *gen_get_name(PyObject *self, void *) { return Py_NewRef(((Generator *) self)->name); }
PyObject *gen_get_qualname(PyObject *self, void *) {
    return Py_NewRef(((Generator *) self)->qualname);
}

PyGetSetDef gen_getset[] = {
    {"gi_running", gen_get_running, nullptr, nullptr, nullptr},
    {"__name__", gen_get_name, nullptr, nullptr, nullptr},
    {"__qualname__", gen_get_qualname, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef gen_methods[] = {
    {"send", (PyCFunction) gen_send, METH_O, nullptr},
    {"throw", (PyCFunction) (void (*)()) gen_throw, METH_FASTCALL, nullptr},
    {"close", (PyCFunction) gen_close, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef gen_members[] = {
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Generator, weaklist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot gen_slots[] = {
    {Py_tp_dealloc, (void *) gen_dealloc},
    {Py_tp_traverse, (void *) gen_traverse},
    {Py_tp_clear, (void *) gen_clear},
    {Py_tp_iter, (void *) gen_self_iter},
    {Py_tp_iternext, (void *) gen_iternext},
    {Py_tp_repr, (void *) gen_repr},
    {Py_tp_getset, (void *) gen_getset},
    {Py_tp_methods, (void *) gen_methods},
    {Py_tp_members, (void *) gen_members},
    {0, nullptr},
};

}  // namespace

PyType_Spec generator_spec = {
    VK_RUNTIME_MODULE ".generator",
    sizeof(Generator),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    gen_slots,
};

Ret make_generator(Frame &f, std::unique_ptr<GenBody> body) {
    init_types();
    Generator *g = (Generator *) PyType_GenericAlloc(generator_type, 0);
    if (!g) return {};
    g->body = body.release();
    g->name = Py_NewRef(f.fn->name);
    g->qualname = Py_NewRef(f.fn->qualname);
    return nb::steal((PyObject *) g);
}

}  // namespace vk
