// Internal declarations shared by the runtime's translation units.
#pragma once

#include "vk.hpp"
#include "binder.hpp"

#include <structmember.h>

namespace vk {

// Checks for code that runs when a module is loaded: a failure throws, and
// the module's init reports it to the importer.
inline nb::object load_check(PyObject *o) { return must(check(o)); }
inline void load_check_int(int rc) { must(check_int(rc)); }
template <class... A>
[[noreturn]] void load_raise(PyObject *type, const char *fmt, A... args) {
    (void) raise(type, fmt, args...);
    raise_current();
}


// The module that holds the runtime's Python types, by name in sys.modules
// (bump its number when the layout of Function or the generator changes).
#define VK_RUNTIME_MODULE "_vaskor_runtime_4"

// The runtime's Python types, created by the first module that loads and
// shared by every later one.
extern PyTypeObject *function_type;
extern PyTypeObject *generator_type;
extern PyType_Spec function_spec;
extern PyType_Spec generator_spec;
void init_types();
// The init slot of a class whose __init__ is its own (Python-level) method,
// and that method's name.
extern initproc python_init_slot;
extern PyObject *init_name;
// `()`, made with the runtime and lent to callees without a reference of
// their own.
extern PyObject *empty_tuple;
// The call of a class made by a module (its vectorcall).
PyObject *class_call(PyObject *callable, PyObject *const *args, size_t nargsf, PyObject *kwnames);

// The text PyUnicode_FromFormat(fmt, ...) gives (short ASCII texts made
// without the interpreter's general formatter).
PyObject *format_text(const char *fmt, ...);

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
