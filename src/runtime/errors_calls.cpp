// Errors, calls and the small semantic helpers (truth, comparison, unpacking).
#include "vk.hpp"

#include <cstdarg>

namespace vk {

// Turns the pending Python error into a C++ exception. If nothing is pending, it first sets a
// SystemError, so the thrown python_error always carries an error. It never returns.
void raise_current() {
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw nb::python_error();
}

// Formats with the interpreter's formatter and throws through raise_current. If the formatting
// itself fails, that failure (for example a MemoryError) is what gets thrown instead of `type`. It
// never returns.
void raise(PyObject *type, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = PyUnicode_FromFormatV(fmt, ap);
    va_end(ap);
    if (msg) {
        PyErr_SetObject(type, msg);
        Py_DECREF(msg);
    }
    raise_current();
}

// Builds the tuple of interned keyword names on the first call and caches it in tup, so later
// calls return the same borrowed tuple. If building fails, the partial tuple is released and tup
// stays null, so a later call tries again.
PyObject *Kw::get() {
    if (!tup) {
        PyObject *t = PyTuple_New(n);
        if (!t) raise_current();
        for (int i = 0; i < n; ++i) {
            PyObject *s = PyUnicode_InternFromString(names[i]);
            if (!s) {
                Py_DECREF(t);
                raise_current();
            }
            PyTuple_SET_ITEM(t, i, s);
        }
        tup = t;
    }
    return tup;
}

namespace {
// Each argument buffer has kMaxArgs + 1 slots: slot 0 is kept free, or holds the receiver, ahead
// of the arguments.
constexpr size_t kMaxArgs = 16;
}

// `args` holds the positional values and then the keyword values, and the last kw->n of them pair
// with kw's names. For example, {a, b, c} with n = 1 gives nargs = 2 and c as the keyword value.
// buf[0] stays free, so PY_VECTORCALL_ARGUMENTS_OFFSET lets the callee write a bound self there.
// At most kMaxArgs handles fit.
nb::object call(nb::handle f, std::initializer_list<nb::handle> args, Kw *kw) {
    PyObject *buf[kMaxArgs + 1];
    size_t i = 1;
    for (nb::handle h : args) buf[i++] = h.ptr();
    PyObject *kwnames = kw ? kw->get() : nullptr;
    size_t nargs = args.size() - (kw ? size_t(kw->n) : 0);
    return check(PyObject_Vectorcall(f.ptr(), buf + 1, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                     kwnames));
}

// The receiver goes in buf[0] and counts as a positional argument. For example, obj.m(x) gives
// nargs = 2.
nb::object call_method(nb::handle obj, Name &name, std::initializer_list<nb::handle> args,
                       Kw *kw) {
    PyObject *buf[kMaxArgs + 1];
    buf[0] = obj.ptr();
    size_t i = 1;
    for (nb::handle h : args) buf[i++] = h.ptr();
    PyObject *kwnames = kw ? kw->get() : nullptr;
    size_t nargs = 1 + args.size() - (kw ? size_t(kw->n) : 0);
    return check(PyObject_VectorcallMethod(name.get(), buf,
                                           nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// Calls f(first, *iterable). An exact tuple is borrowed, and anything else is turned into a new
// tuple first. While `seq` keeps the items alive, up to kMaxArgs arguments in total go by
// vectorcall with borrowed pointers. For example, 15 items plus first makes 16, which fits; 16
// items makes 17, which takes the tuple path.
nb::object call_star(nb::handle f, nb::handle first, nb::handle iterable) {
    nb::object seq;
    if (PyTuple_CheckExact(iterable.ptr())) {
        seq = nb::borrow(iterable);
    } else {
        seq = check(PySequence_Tuple(iterable.ptr()));
    }
    Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
    if (n + 1 <= Py_ssize_t(kMaxArgs)) {
        PyObject *buf[kMaxArgs + 1];
        buf[1] = first.ptr();
        for (Py_ssize_t i = 0; i < n; ++i) buf[i + 2] = PyTuple_GET_ITEM(seq.ptr(), i);
        return check(PyObject_Vectorcall(f.ptr(), buf + 1,
                                         size_t(n + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    }
    // Too many for the buffer: builds a tuple that owns a reference to every item and uses the
    // ordinary call.
    nb::object all = check(PyTuple_New(n + 1));
    Py_INCREF(first.ptr());
    PyTuple_SET_ITEM(all.ptr(), 0, first.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *it = PyTuple_GET_ITEM(seq.ptr(), i);
        Py_INCREF(it);
        PyTuple_SET_ITEM(all.ptr(), i + 1, it);
    }
    return check(PyObject_Call(f.ptr(), all.ptr(), nullptr));
}

// Calls f(**mapping). An exact dict is copied, so a callee that changes its keyword dict leaves
// the caller's dict alone. None gets the interpreter's message. Anything else goes through
// dict(m), which raises for a non-mapping.
nb::object call_kwargs(nb::handle f, nb::handle mapping) {
    nb::object kw;
    PyObject *m = mapping.ptr();
    if (PyDict_CheckExact(m)) {
        kw = check(PyDict_Copy(m));
    } else if (m == Py_None) {
        raise(PyExc_TypeError, "argument after ** must be a mapping, not NoneType");
    } else {
        kw = check(PyObject_CallOneArg((PyObject *) &PyDict_Type, m));
    }
    nb::object empty = check(PyTuple_New(0));
    return check(PyObject_Call(f.ptr(), empty.ptr(), kw.ptr()));
}

nb::object attr(nb::handle obj, nb::handle name) {
    return check(PyObject_GetAttr(obj.ptr(), name.ptr()));
}

nb::object attr(nb::handle obj, Name &name) {
    return check(PyObject_GetAttr(obj.ptr(), name.get()));
}

void set_attr(nb::handle obj, Name &name, nb::handle value) {
    check_int(PyObject_SetAttr(obj.ptr(), name.get(), value.ptr()));
}

// Py_True, Py_False and Py_None answer without a call. Otherwise check_int throws when
// PyObject_IsTrue reports -1.
bool truth(nb::handle o) {
    PyObject *p = o.ptr();
    if (p == Py_True) return true;
    if (p == Py_False || p == Py_None) return false;
    int r = PyObject_IsTrue(p);
    check_int(r);
    return r != 0;
}

// Formats an f-string piece. An exact str is returned as it is, while a str subclass still goes
// through format(value, "") and so through its __format__.
nb::object fstr(nb::handle value) {
    if (PyUnicode_CheckExact(value.ptr())) return nb::borrow(value);
    static Name empty{""};
    return check(PyObject_Format(value.ptr(), empty.get()));
}

nb::object list_of(std::initializer_list<nb::handle> items) {
    nb::object l = check(PyList_New(Py_ssize_t(items.size())));
    Py_ssize_t i = 0;
    for (nb::handle h : items) PyList_SET_ITEM(l.ptr(), i++, Py_NewRef(h.ptr()));
    return l;
}

// Two exact strs are compared directly. An exact str against None is unequal without calling any
// __ne__. Every other pair goes through rich comparison.
bool text_ne(nb::handle a, nb::handle b) {
    PyObject *x = a.ptr(), *y = b.ptr();
    bool xs = PyUnicode_CheckExact(x), ys = PyUnicode_CheckExact(y);
    if (xs && ys) {
        if (x == y) return false;
        int r = PyUnicode_Compare(x, y);
        if (r == -1 && PyErr_Occurred()) raise_current();
        return r != 0;
    }
    if ((xs && y == Py_None) || (ys && x == Py_None)) return true;
    nb::object r = check(PyObject_RichCompare(x, y, Py_NE));
    return truth(r);
}

bool eq(nb::handle a, nb::handle b) {
    nb::object r = check(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ));
    return truth(r);
}

static void unpack_short(Py_ssize_t got) {
    // "%.1s" prints at most one character of "" or "s": got = 1 gives "1 value" and got = 0 gives
    // "0 values".
    raise(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
}

static void unpack_long(Py_ssize_t n) {
    raise(PyExc_ValueError, "too many values to unpack (expected %zd)", n);
}

// Binds n names from obj. An exact tuple or list is checked by size first. Any other object is
// iterated for n items, then once more to check that it is exhausted.
void unpack(nb::handle obj, nb::object *out, Py_ssize_t n) {
    if (n > Py_ssize_t(kMaxArgs)) raise(PyExc_SystemError, "unpacking into too many names");
    // Every value is owned before any earlier value in `out` is released (as
    // the names are bound only once unpacking succeeded): a finalizer run by
    // that release may change the object being unpacked.
    nb::object taken[kMaxArgs];
    PyObject *o = obj.ptr();
    if (PyTuple_CheckExact(o) || PyList_CheckExact(o)) {
        Py_ssize_t size = Py_SIZE(o);
        if (size != n) {
            // unpack_long throws, so unpack_short is reached only when there are too few items.
            if (size > n) unpack_long(n);
            unpack_short(size);
        }
        PyObject **items = PyTuple_CheckExact(o) ? ((PyTupleObject *) o)->ob_item
                                                : ((PyListObject *) o)->ob_item;
        for (Py_ssize_t i = 0; i < n; ++i) taken[i] = nb::borrow(items[i]);
    } else {
        nb::object it = check(PyObject_GetIter(o));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = PyIter_Next(it.ptr());
            if (!item) {
                if (PyErr_Occurred()) {
                    // A StopIteration that the iterator set counts as normal exhaustion. Any other
                    // error propagates.
                    if (!PyErr_ExceptionMatches(PyExc_StopIteration)) raise_current();
                    PyErr_Clear();
                }
                unpack_short(i);
            }
            taken[i] = nb::steal(item);
        }
        // The probe for an (n+1)th item. For example, n = 2 over three items fetches the third,
        // releases it and raises "expected 2".
        PyObject *extra = PyIter_Next(it.ptr());
        if (extra) {
            Py_DECREF(extra);
            unpack_long(n);
        }
        if (PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_StopIteration)) raise_current();
            PyErr_Clear();
        }
    }
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = std::move(taken[i]);
}

// Raises `exc from cause`. Exception classes are called with no arguments, and each result must be
// an exception instance. A cause of None clears the cause and suppresses the context.
void raise_from(nb::handle exc, nb::handle cause) {
    PyObject *type = nullptr;
    nb::object value;
    PyObject *e = exc.ptr();
    if (PyExceptionClass_Check(e)) {
        value = check(PyObject_CallNoArgs(e));
        if (!PyExceptionInstance_Check(value.ptr()))
            raise(PyExc_TypeError,
                  "calling %R should have returned an instance of BaseException, not %R", e,
                  Py_TYPE(value.ptr()));
    } else if (PyExceptionInstance_Check(e)) {
        value = nb::borrow(e);
    } else {
        raise(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    // The type is taken from the instance, so PyErr_SetObject uses the value as it is.
    type = (PyObject *) Py_TYPE(value.ptr());
    PyObject *c = cause.ptr();
    nb::object fixed_cause;
    if (c == Py_None) {
        fixed_cause = nb::none();
    } else if (PyExceptionClass_Check(c)) {
        fixed_cause = check(PyObject_CallNoArgs(c));
        if (!PyExceptionInstance_Check(fixed_cause.ptr()))
            raise(PyExc_TypeError,
                  "calling %R should have returned an instance of BaseException, not %R", c,
                  Py_TYPE(fixed_cause.ptr()));
    } else if (PyExceptionInstance_Check(c)) {
        fixed_cause = nb::borrow(c);
    } else {
        raise(PyExc_TypeError, "exception causes must derive from BaseException");
    }
    // PyException_SetCause steals and also sets __suppress_context__.
    PyException_SetCause(value.ptr(), c == Py_None ? nullptr : fixed_cause.release().ptr());
    if (c == Py_None) {
        // `from None`: no cause, and the context is suppressed.
        ((PyBaseExceptionObject *) value.ptr())->suppress_context = 1;
    }
    // Setting the error may also chain the currently handled exception as __context__;
    // suppress_context hides it only when displayed.
    PyErr_SetObject(type, value.ptr());
    raise_current();
}

}  // namespace vk
