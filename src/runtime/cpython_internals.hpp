// The interpreter's internals: every place where the runtime reads a private
// layout or calls a private function of CPython, and nowhere else.
//
// Each item says which versions it holds for, what it saves (instructions
// counted by callgrind over the benchmark's scenarios that take the path),
// and the plain-API fallback that every other version gets.  A new CPython
// release is this one file to check: an item that no longer holds is limited
// to the versions it does hold for, and the rest take its fallback.
//
// Building with VK_PLAIN_API defined to 1 (`cmake -DVK_PLAIN_API=ON`) makes
// every item take its fallback, whatever the version; CI runs the whole suite
// on such a build.
#pragma once

#include <Python.h>

#include <cstdint>

#ifndef VK_PLAIN_API
#define VK_PLAIN_API 0
#endif

namespace vk::cpython {

// ---------------------------------------------------------------- 1. dict versions
// 3.11-3.13: every dict carries a version (ma_version_tag, deprecated in 3.12,
// gone in 3.14) that changes with each mutation and is unique across the
// interpreter, so an unchanged version proves the dict is the same one and
// still holds what a lookup found.  A module-global lookup is then reused
// until the module's dict (or the builtins, for a builtin) changes.
// Gain: about 125 instructions per global read (82-188; 2.8% over the 106
// benchmark paths that read globals).
// Fallback: every global read searches the module's dict, then the builtins.
#if !VK_PLAIN_API && PY_VERSION_HEX < 0x030E0000
#define VK_DICT_VERSIONS 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline uint64_t dict_version(PyObject *d) { return ((PyDictObject *) d)->ma_version_tag; }
#pragma GCC diagnostic pop
#else
#define VK_DICT_VERSIONS 0
#endif

// ---------------------------------------------------------------- 2. the int layout
// 3.11 (ob_digit and the size's sign) and 3.12-3.13 (long_value.lv_tag: the
// digit count << 3, a flag bit, the sign in the low bits): whether an exact int
// equals a constant of one digit is read off its header, without the rich
// comparison.
// Gain: about 75 instructions per `x == 0` on an int (MigrationFile.is_initial:
// 13%).
// Fallback: the rich comparison with the constant.
#if !VK_PLAIN_API && PY_VERSION_HEX < 0x030E0000
#define VK_INT_LAYOUT 1
#else
#define VK_INT_LAYOUT 0
#endif

// 1 or 0: whether `o`, an exact int, equals c (0 <= c < 2**PyLong_SHIFT);
// -1 when that is not read here (the caller compares).
[[gnu::always_inline]] inline int int_equals_digit(PyObject *o, unsigned long c) {
#if VK_INT_LAYOUT
    const PyLongObject *l = (const PyLongObject *) o;
#if PY_VERSION_HEX >= 0x030C0000
    uintptr_t tag = l->long_value.lv_tag & ~uintptr_t(4);  // the flag says nothing of the value
    return c == 0 ? tag == 1 : tag == (uintptr_t(1) << 3) && l->long_value.ob_digit[0] == digit(c);
#else
    Py_ssize_t size = Py_SIZE(o);
    return c == 0 ? size == 0 : size == 1 && l->ob_digit[0] == digit(c);
#endif
#else
    (void) o;
    (void) c;
    return -1;
#endif
}

// ---------------------------------------------------------------- 3. the property's getter
// 3.11-3.13: the property object's getter is its first field.  Reading a
// property whose getter is one of our functions calls the getter directly.
// Gain: 100 instructions per read of a record's computed field (the loader's
// has_initial_migration: 27-33%).
// Fallback: null, and the attribute is read the usual way.
[[gnu::always_inline]] inline PyObject *property_getter(PyObject *property) {
#if !VK_PLAIN_API && PY_VERSION_HEX < 0x030E0000
    struct PropertyHead {
        PyObject_HEAD
        PyObject *get;
    };
    return ((PropertyHead *) property)->get;
#else
    (void) property;
    return nullptr;
#endif
}

// ---------------------------------------------------------------- 4. type lookup and version tags
// 3.11-3.13: _PyType_Lookup, the interpreter's own search of a type's MRO
// (behind its method cache), and tp_version_tag, which changes whenever
// anything the search would find may have changed.  A method call keeps what
// the type holds nothing under the name with the name while the tag stands
// (see the method call).
// Fallback: the MRO searched dict by dict through the public API, and no
// version tag (0: nothing is kept).

// The namespace of a type (a new reference, or null).
[[gnu::always_inline]] inline PyObject *type_dict(PyTypeObject *tp) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyType_GetDict(tp);  // (3.12 keeps static builtin types' namespaces elsewhere)
#else
    return Py_XNewRef(tp->tp_dict);
#endif
}

// What the type or a class on its MRO holds under the name (borrowed: the
// type holds it), or null; no error is set.
inline PyObject *type_lookup(PyTypeObject *tp, PyObject *name) {
#if !VK_PLAIN_API && PY_VERSION_HEX < 0x030E0000
    return _PyType_Lookup(tp, name);
#else
    PyObject *mro = tp->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return nullptr;
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(mro); i < n; ++i) {
        PyObject *dict = type_dict((PyTypeObject *) PyTuple_GET_ITEM(mro, i));
        if (!dict) continue;
        PyObject *v = PyDict_GetItemWithError(dict, name);
        Py_DECREF(dict);
        if (v) return v;
        if (PyErr_Occurred()) PyErr_Clear();  // (a name is an exact text: never seen)
    }
    return nullptr;
#endif
}

// The type's version tag (0: none, nothing may be kept for it).
[[gnu::always_inline]] inline unsigned int type_version(PyTypeObject *tp) {
#if !VK_PLAIN_API && PY_VERSION_HEX < 0x030E0000
    return tp->tp_version_tag;
#else
    (void) tp;
    return 0;
#endif
}

// ---------------------------------------------------------------- 5. presized dicts
// 3.11-3.13: _PyDict_NewPresized makes a dict with room for n items, so a
// payload of more than 5 entries (what a new dict holds before it grows) is
// filled without growing it; a smaller one is a new dict as usual, which
// presizing would only slow.
// Gain: about 500 instructions per such action call (AddSecret,
// AddBasicAuth: 3-6%).
// Fallback: PyDict_New.
inline PyObject *dict_with_room(Py_ssize_t n) {
#if !VK_PLAIN_API && PY_VERSION_HEX < 0x030E0000
    return n > 5 ? _PyDict_NewPresized(n) : PyDict_New();
#else
    (void) n;
    return PyDict_New();
#endif
}

}  // namespace vk::cpython
