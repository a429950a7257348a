// Internal declarations shared by the runtime's translation units.
#pragma once

#include "vk.hpp"

#include <structmember.h>

namespace vk {

constexpr int kMaxParams = 16;

struct FuncInfo {
    Body body = nullptr;
    T ret_check = T::Any;
    int nparams = 0;
    int npos = 0;           // positional-or-keyword parameters (instance included)
    int nkwonly = 0;
    int minpos = 0;         // leading positional parameters without a default
    int last_required = -1; // index of the last parameter without a default
    bool noargs = false;    // nothing besides the instance/class
    int nexact = 0;         // parameters under the exact-type check, in order
    int exact_index[kMaxParams] = {};
    PyTypeObject *exact_type[kMaxParams] = {};
    PyTypeObject *ret_type = nullptr;  // the return check's type, if any
    bool owns_defaults = false;
    PyObject *names[kMaxParams] = {};
    PyObject *dflt[kMaxParams] = {};
    bool kwonly[kMaxParams] = {};
    ~FuncInfo();
};

// The runtime's Python types, created by the first module that loads and
// shared by every later one.
extern PyTypeObject *function_type;
extern PyTypeObject *generator_type;
extern PyType_Spec function_spec;
extern PyType_Spec generator_spec;
void init_types();

// The raised exception as one object (taken out of the error indicator), and
// back; the 3.12 calls where they exist.
inline PyObject *fetch_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    if (!t) return nullptr;
    PyErr_NormalizeException(&t, &v, &tb);
    if (tb) PyException_SetTraceback(v, tb);
    Py_XDECREF(t);
    Py_XDECREF(tb);
    return v;
#endif
}

// Steals `exc`.
inline void restore_exception(PyObject *exc) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc);
#else
    PyErr_Restore(Py_NewRef((PyObject *) Py_TYPE(exc)), exc, PyException_GetTraceback(exc));
#endif
}

}  // namespace vk
