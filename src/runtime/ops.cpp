// The small operations of a body: formatting, comparison, subscript,
// unpacking and `raise ... from ...`.
#include "types.hpp"

namespace vk {

Ret fstr(nb::handle value) {
    if (PyUnicode_CheckExact(value.ptr())) return nb::borrow(value);
    static Name empty{""};
    return check(PyObject_Format(value.ptr(), empty.get()));
}

Truth text_ne_other(PyObject *x, PyObject *y) {
    bool xs = PyUnicode_CheckExact(x), ys = PyUnicode_CheckExact(y);
    if ((xs && y == Py_None) || (ys && x == Py_None)) return Truth(1);
    nb::object r = TRY(check(PyObject_RichCompare(x, y, Py_NE)));
    return truth(r);
}

Truth eq(nb::handle a, nb::handle b) {
    nb::object r = TRY(check(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ)));
    return truth(r);
}

Ret getitem(nb::handle obj, nb::handle key) {
    if (PyDict_CheckExact(obj.ptr())) {
        PyObject *v = PyDict_GetItemWithError(obj.ptr(), key.ptr());
        if (v) return nb::borrow(v);
        if (PyErr_Occurred()) return {};
    }
    return check(PyObject_GetItem(obj.ptr(), key.ptr()));
}

static Fail unpack_short(Py_ssize_t got) {
    return raise(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
}

static Fail unpack_long(Py_ssize_t n) {
    return raise(PyExc_ValueError, "too many values to unpack (expected %zd)", n);
}

Status unpack_into(nb::handle obj, nb::object *out, size_t count) {
    Py_ssize_t n = Py_ssize_t(count);  // at most kMaxArgs (see unpack)
    // Every value is owned before any earlier value in `out` is released (as
    // the names are bound only once unpacking succeeded): a finalizer run by
    // that release may change the object being unpacked.
    nb::object taken[kMaxArgs];
    PyObject *o = obj.ptr();
    if (PyTuple_CheckExact(o) || PyList_CheckExact(o)) {
        Py_ssize_t size = Py_SIZE(o);
        if (size != n) {
            if (size > n) return unpack_long(n);
            return unpack_short(size);
        }
        PyObject **items = PySequence_Fast_ITEMS(o);
        for (Py_ssize_t i = 0; i < n; ++i) taken[i] = nb::borrow(items[i]);
    } else {
        nb::object it = TRY(check(PyObject_GetIter(o)));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = iter_next(it.ptr());
            if (!item) {
                if (PyErr_Occurred()) return {};
                return unpack_short(i);
            }
            taken[i] = nb::steal(item);
        }
        PyObject *extra = iter_next(it.ptr());
        if (extra) {
            Py_DECREF(extra);
            return unpack_long(n);
        }
        if (PyErr_Occurred()) return {};
    }
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = std::move(taken[i]);
    return true;
}

// An exception instance made from `e` (a class is called without arguments).
static Ret exception_of(PyObject *e, bool is_cause) {
    if (PyExceptionClass_Check(e)) {
        nb::object value = TRY(check(PyObject_CallNoArgs(e)));
        if (!PyExceptionInstance_Check(value.ptr()))
            return raise(PyExc_TypeError, "calling %R should have returned an instance of BaseException, not %R", e,
                         Py_TYPE(value.ptr()));
        return value;
    }
    if (PyExceptionInstance_Check(e)) return nb::borrow(e);
    return raise(PyExc_TypeError, is_cause ? "exception causes must derive from BaseException"
                                           : "exceptions must derive from BaseException");
}

Fail raise_from(nb::handle exc, nb::handle cause) {
    Ret made = exception_of(exc.ptr(), false);
    if (!made.ok()) return {};
    nb::object value = made.take();
    PyObject *c = cause.ptr();
    if (c == Py_None) {
        // `from None`: no cause, and the context is suppressed.
        // (setting the cause, even to nothing, suppresses the context)
        PyException_SetCause(value.ptr(), nullptr);
    } else {
        Ret fixed = exception_of(c, true);
        if (!fixed.ok()) return {};
        // Steals the cause; also sets __suppress_context__.
        PyException_SetCause(value.ptr(), fixed.take().release().ptr());
    }
    PyErr_SetObject((PyObject *) Py_TYPE(value.ptr()), value.ptr());
    return {};
}

}  // namespace vk
