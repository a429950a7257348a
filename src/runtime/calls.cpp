// Calls: plain calls, method calls, class calls, and calls that spread a
// sequence or a mapping.
#include "types.hpp"

namespace vk {

PyObject *kw_tuple(const char *const *names, size_t n) {
    PyObject *t = PyTuple_New(Py_ssize_t(n));
    if (!t) raise_current();
    for (size_t i = 0; i < n; ++i) {
        PyObject *s = PyUnicode_InternFromString(names[i]);
        if (!s) {
            Py_DECREF(t);
            raise_current();
        }
        PyTuple_SET_ITEM(t, Py_ssize_t(i), s);
    }
    return t;
}

// The vectorcall of a callable, or null when it has none (the protocol's
// own test: the type's flag, then the pointer at its offset).
VK_INLINE vectorcallfunc vectorcall_of(PyObject *f) {
    PyTypeObject *tp = Py_TYPE(f);
    vectorcallfunc v = nullptr;
    if (PyType_HasFeature(tp, Py_TPFLAGS_HAVE_VECTORCALL))
        __builtin_memcpy(&v, (const char *) f + tp->tp_vectorcall_offset, sizeof v);
    return v;
}

// The fault of a callee that returned a result with an error set, or no
// result and no error, reported as the interpreter reports it.
[[gnu::cold, gnu::noinline]] static Ret call_fault(PyObject *f, PyObject *r) {
    if (r) {
        Py_DECREF(r);
        PyObject *cause = fetch_exception();
        PyErr_Format(PyExc_SystemError, "%R returned a result with an exception set", f);
        PyObject *exc = fetch_exception();
        PyException_SetCause(exc, Py_NewRef(cause));
        PyException_SetContext(exc, cause);
        restore_exception(exc);
        return {};
    }
    if (!PyErr_Occurred()) PyErr_Format(PyExc_SystemError, "%R returned NULL without setting an exception", f);
    return {};
}

// A call's result, checked as the interpreter checks one.
VK_INLINE Ret checked_result(PyObject *f, PyObject *r) {
    if (__builtin_expect(r != nullptr, 1) && __builtin_expect(!PyErr_Occurred(), 1)) return Ret::steal(r);
    return call_fault(f, r);
}

// f(*args, **kw) with a fresh keyword dict: given to the callable's own
// tp_call as it is (a class makes its instance from it directly), unless
// that would only unpack it again for the vectorcall.
static Ret call_with_dict(PyObject *f, PyObject *args, PyObject *kw) {
    ternaryfunc call = Py_TYPE(f)->tp_call;
    if (!call || call == PyVectorcall_Call) return check(PyObject_Call(f, args, kw));
    if (Py_EnterRecursiveCall(" while calling a Python object")) return {};
    PyObject *r = call(f, args, kw);
    Py_LeaveRecursiveCall();
    return checked_result(f, r);
}

VK_INLINE Ret vcall(PyObject *f, PyObject *const *args, size_t nargsf, PyObject *kwnames);

// f(*args) given to f's own call slot as an argument tuple and keyword dict,
// as the interpreter makes them for a callable without a vectorcall (for a
// class, the class call itself: its vectorcall may be class_call, which
// ends here for what it does not make itself).
static Ret call_by_tuple(PyObject *f, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    nb::object tuple;
    PyObject *positional;
    if (n) {
        tuple = TRY(check(PyTuple_New(n)));
        for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(tuple.ptr(), i, Py_NewRef(args[i]));
        positional = tuple.ptr();
    } else {
        positional = empty_tuple;
    }
    nb::object dict;
    if (kwnames && PyTuple_GET_SIZE(kwnames)) {
        dict = TRY(check(PyDict_New()));
        for (Py_ssize_t i = 0, nkw = PyTuple_GET_SIZE(kwnames); i < nkw; ++i)
            TRY(check_int(PyDict_SetItem(dict.ptr(), PyTuple_GET_ITEM(kwnames, i), args[n + i])));
    }
    return call_with_dict(f, positional, dict.ptr());
}

// cls(*args) for a class of the interpreter's own metaclass call whose
// instance is made by object.__new__ and set up by its own __init__, as the
// class call does it (an object, then its __init__ found on its type and
// called with it, which must give None), without the argument tuple and
// keyword dict that the class call would be given and then unpack again
// for the __init__ call.
[[gnu::noinline]] static Ret new_instance(PyTypeObject *cls, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    Py_ssize_t total = n + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    if (Py_EnterRecursiveCall(" while calling a Python object")) return {};
    // (object.__new__ reads nothing of the arguments when the class has an
    // __init__ of its own)
    PyObject *obj = cls->tp_new(cls, empty_tuple, nullptr);
    if (obj) {
        PyObject *init = cpython::type_lookup(Py_TYPE(obj), init_name);
        PyObject *res = nullptr;
        if (!init) {
            PyErr_SetObject(PyExc_AttributeError, init_name);
        } else if (PyType_HasFeature(Py_TYPE(init), Py_TPFLAGS_METHOD_DESCRIPTOR) && total < Py_ssize_t(kMaxArgs)) {
            // a function: called with the new object first
            PyObject *buf[kMaxArgs + 1];
            buf[0] = obj;
#pragma GCC unroll 1
            for (Py_ssize_t i = 0; i < total; ++i) buf[i + 1] = args[i];
            Py_INCREF(init);
            res = vcall(init, buf, size_t(n + 1), kwnames).take().release().ptr();
            Py_DECREF(init);
        } else {
            // anything else: what it gives for the object, called
            Py_INCREF(init);
            descrgetfunc get = Py_TYPE(init)->tp_descr_get;
            PyObject *bound = get ? get(init, obj, (PyObject *) Py_TYPE(obj)) : Py_NewRef(init);
            if (bound) {
                res = PyObject_Vectorcall(bound, args, size_t(n), kwnames);
                Py_DECREF(bound);
            }
            Py_DECREF(init);
        }
        if (res != Py_None) {
            if (res) {
                PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(res)->tp_name);
                Py_DECREF(res);
            }
            Py_CLEAR(obj);
        } else {
            Py_DECREF(res);
        }
    }
    Py_LeaveRecursiveCall();
    return Ret::steal(obj);
}

// cls() for a class whose instances object.__new__ makes and whose init slot
// is not its own __init__: the class call's two steps, with no arguments.
[[gnu::noinline]] static PyObject *new_plain_instance(PyTypeObject *cls) {
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject *obj = cls->tp_new(cls, empty_tuple, nullptr);
    if (obj && Py_TYPE(obj)->tp_init(obj, empty_tuple, nullptr) < 0) Py_CLEAR(obj);
    Py_LeaveRecursiveCall();
    return obj;
}

// cls(*args) for a class of the interpreter's own class call (a module's
// class, or any class without a vectorcall of its own).  While
// object.__new__ makes its instances (and the interpreter's own class call
// is its type's), an instance set up by its own __init__ is made as
// new_instance makes it, and one without arguments by object.__new__ and
// the class's init slot; anything else is given to the class call as its
// argument tuple and keyword dict, as usual.  (The vectorcall of a module's
// classes, and what vcall does with a class that has none.)
// Gain: 350-2,900 instructions per instance made (11% over the 75 benchmark
// paths that make one).
PyObject *class_call(PyObject *callable, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyTypeObject *cls = (PyTypeObject *) callable;
    if (cls->tp_new == PyBaseObject_Type.tp_new && Py_TYPE(cls)->tp_call == PyType_Type.tp_call) {
        if (cls->tp_init == python_init_slot) return new_instance(cls, args, nargsf, kwnames).take().release().ptr();
        if (!PyVectorcall_NARGS(nargsf) && !(kwnames && PyTuple_GET_SIZE(kwnames)) && cls->tp_init)
            return new_plain_instance(cls);
    }
    return call_by_tuple(callable, args, nargsf, kwnames).take().release().ptr();
}

// f(*args) with keywords named by kwnames, as PyObject_Vectorcall makes it.
// A callable without a vectorcall (a class, most often) is given its
// argument tuple and keyword dict directly, as the interpreter would make
// them, without its general fallback's extra steps.
VK_INLINE Ret vcall(PyObject *f, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyTypeObject *tp = Py_TYPE(f);
    vectorcallfunc v = vectorcall_of(f);
    if (__builtin_expect(v != nullptr, 1)) {
        PyObject *r = v(f, args, nargsf, kwnames);
        // A Python function or one of ours never returns a result with an
        // error set: only other callees' results need the check.
        if (r && (Py_IS_TYPE(f, &PyFunction_Type) || Py_IS_TYPE(f, function_type))) return Ret::steal(r);
        return checked_result(f, r);
    }
    // A class of the interpreter's own class call without a vectorcall of
    // its own (one whose metaclass is a Python class) is called as a
    // module's classes are; anything else as the interpreter calls it.
    if (tp->tp_call == PyType_Type.tp_call) return Ret::steal(class_call(f, args, nargsf, kwnames));
    return check(PyObject_Vectorcall(f, args, nargsf, kwnames));
}

PyObject *call_array(PyObject *f, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    return vcall(f, args, nargsf, kwnames).take().release().ptr();
}

// fn(*slot[1..n]) where slot[0] is a free slot of the caller's: a bound
// method is called as its function with its instance in that slot, as the
// bound method itself would.  `before` is PY_VECTORCALL_ARGUMENTS_OFFSET when
// the slot before slot[0] is free too.
VK_INLINE Ret call_unbound(PyObject *fn, PyObject **slot, size_t n, size_t before, PyObject *kwnames) {
    if (PyMethod_Check(fn)) {
        slot[0] = PyMethod_GET_SELF(fn);
        return vcall(PyMethod_GET_FUNCTION(fn), slot, (n + 1) | before, kwnames);
    }
    return vcall(fn, slot + 1, n | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
}

Ret attr_property(nb::handle obj, Name &name) {
    PyObject *o = obj.ptr();
    PyTypeObject *tp = Py_TYPE(o);
    if (tp->tp_getattro == PyObject_GenericGetAttr) {
        // The generic lookup: a data descriptor found on the type wins over
        // the instance's own attributes, and a property's value is its
        // getter called with the instance.  A getter of ours is called here
        // directly (held: the call may remove the property from its class).
        PyObject *descr = cpython::type_lookup(tp, name.get());
        if (descr && Py_IS_TYPE(descr, &PyProperty_Type)) {
            PyObject *get = cpython::property_getter(descr);
            if (get && Py_IS_TYPE(get, function_type)) {
                Py_INCREF(get);
                PyObject *r = ((Function *) get)->vectorcall(get, &o, 1, nullptr);
                Py_DECREF(get);
                return Ret::steal(r);
            }
        }
    }
    return attr(obj, name);
}

Ret call_bound_array(PyObject *fn, PyObject **buf, size_t n) {
    return call_unbound(fn, buf + 1, n, PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// Whether a type (of the generic attribute lookup) holds nothing under the
// name, so that a method call of that name calls the instance's own
// attribute, is kept with the name while the type's version tag stands (a
// type whose lookup changes gets a new tag, as for the interpreter's own
// caches): kept_for says whether it is kept for this type, keep() looks it
// up and keeps it.
VK_INLINE bool kept_for(const Name &method, PyTypeObject *tp, unsigned int tag) {
    return method.m_type == tp && method.m_tag == tag;
}
VK_INLINE bool keep(Name &method, PyTypeObject *tp, unsigned int tag) {
    method.m_nothing = !cpython::type_lookup(tp, method.get());
    method.m_type = tp;
    method.m_tag = tag;
    return method.m_nothing;
}

// f(*args) for an attribute fetched in place of a method (f's reference is
// given), with the slot before args free.
[[gnu::noinline]] static PyObject *call_fetched(PyObject *f, PyObject *const *args, size_t n, PyObject *kwnames) {
    nb::object held = nb::steal(f);
    return call_unbound(f, const_cast<PyObject **>(args) - 1, n, 0, kwnames).take().release().ptr();
}

// The same, its result checked as the interpreter checks one; without
// arguments, a callable without a vectorcall is given the empty tuple
// directly, as the interpreter's call would give it one.
VK_INLINE PyObject *call_own_attribute(PyObject *f, PyObject *const *args, size_t n, PyObject *kwnames) {
    PyTypeObject *tp = Py_TYPE(f);
    PyObject *r;
    if (vectorcallfunc v = vectorcall_of(f)) {
        r = v(f, args, n | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    } else if (!n && !kwnames && tp->tp_call) {
        r = nullptr;
        if (!Py_EnterRecursiveCall(" while calling a Python object")) {
            r = tp->tp_call(f, empty_tuple, nullptr);
            Py_LeaveRecursiveCall();
        }
    } else {
        return call_fetched(f, args, n, kwnames);
    }
    if (__builtin_expect(!r, 0) || __builtin_expect(PyErr_Occurred() != nullptr, 0))
        r = call_fault(f, r).take().release().ptr();
    Py_DECREF(f);
    return r;
}

// obj.name(*args) where the interpreter's method call comes down to the
// attribute fetch and a call of what it gives, with obj's slot free (see
// call_method_array).
[[gnu::noinline]] static PyObject *call_own_method(Name &method, getattrofunc get, PyObject *const *args,
                                                   size_t nargsf, PyObject *kwnames) {
    PyObject *f = get(args[0], method.get());
    if (!f) return nullptr;
    return call_own_attribute(f, args + 1, PyVectorcall_NARGS(nargsf) - 1, kwnames);
}

// call_method_array for a type not yet kept with the name: looked up, kept,
// then called the way that applies.
[[gnu::noinline]] static PyObject *call_method_looked_up(Name &method, unsigned int tag, PyObject *const *args,
                                                         size_t nargsf, PyObject *kwnames) {
    if (keep(method, Py_TYPE(args[0]), tag))
        return call_own_method(method, PyObject_GenericGetAttr, args, nargsf, kwnames);
    return PyObject_VectorcallMethod(method.get(), args, nargsf, kwnames);
}

// obj.name(*args).  Where obj's type holds nothing under the name (what is
// called is the instance's own attribute), or obj has an attribute lookup of
// its own (a module, a class, an instance with __getattr__), the
// interpreter's method call comes down to the attribute fetch and a call of
// what it gives: made here directly (about 50 instructions saved per call;
// the fixtures loader's 1,000 directories: 5%).  Anything else is the
// interpreter's own method call.  (Each way is a function of its own, which
// the choice passes the call on to, so that no way pays for another's frame.)
PyObject *call_method_array(Name &method, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyTypeObject *tp = Py_TYPE(args[0]);
    getattrofunc get = tp->tp_getattro;
    unsigned int tag;
    if (get == PyObject_GenericGetAttr && (tag = cpython::type_version(tp))) {
        if (!kept_for(method, tp, tag)) return call_method_looked_up(method, tag, args, nargsf, kwnames);
        if (!method.m_nothing) return PyObject_VectorcallMethod(method.get(), args, nargsf, kwnames);
    } else if (get == PyObject_GenericGetAttr || !get) {
        return PyObject_VectorcallMethod(method.get(), args, nargsf, kwnames);
    }
    return call_own_method(method, get, args, nargsf, kwnames);
}

PyObject *call_method0(Name &method, PyObject *obj) {
    PyObject *buf[1] = {obj};
    return call_method_array(method, buf, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

Ret call_star(nb::handle f, nb::handle first, nb::handle iterable) {
    nb::object seq;
    if (PyTuple_CheckExact(iterable.ptr())) {
        seq = nb::borrow(iterable);
    } else {
        seq = TRY(check(PySequence_Tuple(iterable.ptr())));
    }
    Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
    if (n + 1 <= Py_ssize_t(kMaxArgs)) {
        PyObject *buf[kMaxArgs + 1];
        buf[1] = first.ptr();
        for (Py_ssize_t i = 0; i < n; ++i) buf[i + 2] = PyTuple_GET_ITEM(seq.ptr(), i);
        return check(PyObject_Vectorcall(f.ptr(), buf + 1, size_t(n + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    }
    nb::object all = TRY(check(PyTuple_New(n + 1)));
    PyTuple_SET_ITEM(all.ptr(), 0, Py_NewRef(first.ptr()));
    for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(all.ptr(), i + 1, Py_NewRef(PyTuple_GET_ITEM(seq.ptr(), i)));
    return check(PyObject_Call(f.ptr(), all.ptr(), nullptr));
}

// f(**m) for a dict m of a few text keys: its items given as the keywords
// of a vectorcall (each value held for the call), which is what the
// interpreter makes of its copy of m for f; the copy itself is not needed,
// since nothing runs between the two.  Anything else is not taken: nullptr
// with no error set.
// Gain: about 670 instructions per model made from a dict (3-5%).
[[gnu::noinline]] static PyObject *call_dict_items(PyObject *f, PyObject *m, Py_ssize_t size) {
    PyObject *names = PyTuple_New(size);
    if (!names) return nullptr;
    PyObject *vals[kMaxArgs];
    Py_ssize_t pos = 0, i = 0;
    PyObject *k, *v;
    while (PyDict_Next(m, &pos, &k, &v)) {
        if (!PyUnicode_Check(k)) break;
        PyTuple_SET_ITEM(names, i, Py_NewRef(k));
        vals[i++] = Py_NewRef(v);
    }
    PyObject *r = nullptr;
    if (i == size) r = vcall(f, vals, 0, names).take().release().ptr();
#pragma GCC unroll 1
    while (i) Py_DECREF(vals[--i]);
    Py_DECREF(names);
    return r;
}

Ret call_kwargs(nb::handle f, nb::handle mapping) {
    nb::object kw;
    PyObject *m = mapping.ptr();
    if (PyDict_CheckExact(m)) {
        Py_ssize_t size = PyDict_GET_SIZE(m);
        // (dict itself is given its copy: its own call copies no further)
        if (size && size <= Py_ssize_t(kMaxArgs) && f.ptr() != (PyObject *) &PyDict_Type) {
            PyObject *r = call_dict_items(f.ptr(), m, size);
            if (r || PyErr_Occurred()) return Ret::steal(r);
        }
        kw = TRY(check(PyDict_Copy(m)));
    } else if (m == Py_None) {
        return raise(PyExc_TypeError, "argument after ** must be a mapping, not NoneType");
    } else {
        kw = TRY(check(PyObject_CallOneArg((PyObject *) &PyDict_Type, m)));
    }
    if (!PyDict_GET_SIZE(kw.ptr())) return check(PyObject_CallNoArgs(f.ptr()));
    return call_with_dict(f.ptr(), empty_tuple, kw.ptr());
}

}  // namespace vk
