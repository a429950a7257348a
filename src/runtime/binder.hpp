// The binder behind vk.hpp: the function object, what it knows of its
// parameters, and the call entry that binds a call's arguments, runs the
// exact-type checks, the body and the return check.  Module files do not use
// this directly; vk.hpp includes it for the entries' templates.
#pragma once

#include "vk.hpp"

namespace vk {

constexpr int kMaxParams = 16;

// What the binder knows of a function: its parameters and checks.
struct FuncInfo {
    PyTypeObject *ret_type = nullptr;  // the return check's type, if any
    // Number of positional arguments of a call that binds by position alone
    // (every positional parameter given, no keyword-only ones), else -1.
    int positional = -1;
    int nexact = 0;         // parameters under the exact-type check, in order
    int exact_index[kMaxParams] = {};
    PyTypeObject *exact_type[kMaxParams] = {};
    T ret_check = T::Any;
    int nparams = 0;
    int npos = 0;           // positional-or-keyword parameters (instance included)
    int nkwonly = 0;
    int minpos = 0;         // leading positional parameters without a default
    int last_required = -1; // index of the last parameter without a default
    bool noargs = false;    // nothing besides the instance/class
    bool owns_defaults = false;
    PyObject *names[kMaxParams] = {};
    PyObject *dflt[kMaxParams] = {};
    bool kwonly[kMaxParams] = {};
    ~FuncInfo();
};

// The function object (a Python-visible type shared by all modules).
struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject *dict;
    PyObject *weaklist;
    PyObject *name;
    PyObject *qualname;
    PyObject *module;
    PyObject *doc;
    PyObject *globals;
    PyObject *annotations;
    PyObject *defaults;
    PyObject *kwdefaults;
    PyObject *code;
    // The cell its class is put in when the metaclass creates the class
    // (what super() reads), for a body that calls super(); else null.
    PyObject *classcell;
    PyObject *builtins;  // the builtins dict its global lookups fall back on
    FuncInfo *info;
};

VK_INLINE Ret Frame::g(Name &n) const {
#if VK_DICT_VERSIONS
    PyObject *globals = fn->globals;
    if (__builtin_expect(n.g_dict == globals, 1) && n.g_version == cpython::dict_version(globals) &&
        (!n.g_builtins ||
         (n.g_builtins == fn->builtins && n.g_builtins_version == cpython::dict_version(fn->builtins)))) {
        Py_INCREF(n.g_value);  // never null: recorded only with a value
        return Ret::steal(n.g_value);
    }
#endif
    return g_lookup(n);
}

// The general binder: the call's n positional arguments and its keywords
// into b[0..nparams), as the interpreter binds them; false (the error set,
// with the interpreter's text) on a binding error.
bool bind_args(Function *f, const FuncInfo &I, PyObject *const *args, Py_ssize_t n, PyObject *kwnames,
               PyObject **b);
// The failure of the k-th exact-type check; gives nullptr.
[[gnu::cold]] PyObject *exact_error(const FuncInfo &I, PyObject *const *b, int k);
// The exact-type checks of a call's arguments, in parameter order; false
// (the error set) at the first that fails.
VK_INLINE bool exact_checks(const FuncInfo &I, PyObject *const *b) {
    // (a loop: a method has a few checks, never the sixteen it could have)
#pragma GCC unroll 1
    for (int k = 0; k < I.nexact; ++k)
        if (__builtin_expect(Py_TYPE(b[I.exact_index[k]]) != I.exact_type[k], 0)) {
            exact_error(I, b, k);
            return false;
        }
    return true;
}
// The return check's failure (releases the result) and a C++ exception that
// reached the boundary, as Python errors; both give nullptr.
PyObject *ret_error(const FuncInfo &I, PyObject *r);
PyObject *restore_cpp_error();

// The body B on bound arguments: the exact-type checks (a loop that a method
// without them leaves at once), the body and the return check.  The one place
// where the body is expanded (bodies are VK_BODY); every call of the function
// ends here.  `a` holds the first n parameters; those after them (a call
// that leaves trailing parameters to their defaults, by position alone) are
// the defaults, copied beside them here.  Failures come back as results; the
// handler is the boundary for the few that cannot (a name that could not be
// made, out of memory).
template <Body B>
[[gnu::noinline]] PyObject *run_bound(Function *f, const FuncInfo &I, PyObject *const *a, Py_ssize_t n) {
    PyObject *b[kMaxParams];
    if (__builtin_expect(n < I.nparams, 0)) {
        // (plain loops: a method has a handful of parameters)
#pragma GCC unroll 1
        for (Py_ssize_t i = 0; i < n; ++i) b[i] = a[i];
#pragma GCC unroll 1
        for (Py_ssize_t i = n; i < I.nparams; ++i) b[i] = I.dflt[i];
        a = b;
    }
    if (!exact_checks(I, a)) return nullptr;
    try {
        Frame fr{f, a};
        Ret result = B(fr);
        if (!result.ok()) return nullptr;
        PyObject *r = result.take().release().ptr();
        if (I.ret_type && r != Py_None && Py_TYPE(r) != I.ret_type) return ret_error(I, r);
        return r;
    } catch (...) {
        return restore_cpp_error();
    }
}

// The other calls of one body with keywords (and every binding error):
// the general binder.
template <Body B>
[[gnu::noinline]] PyObject *entry_keywords(Function *f, PyObject *const *args, Py_ssize_t n, PyObject *kwnames) {
    const FuncInfo &I = *f->info;
    PyObject *b[kMaxParams];
    if (!bind_args(f, I, args, n, kwnames, b)) return nullptr;
    return run_bound<B>(f, I, b, I.nparams);
}

// The call entry of one body.  A call without keywords binds here: when it
// gives every positional parameter (the common call), the arguments are
// used where they are; when it leaves trailing parameters to their
// defaults, run_bound adds them.  So does a call whose keywords name the
// parameters after its positional arguments, all of them and in order.
// Other calls with keywords (and every binding error) go through
// entry_keywords.
template <Body B>
PyObject *entry(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Function *f = (Function *) self;
    const FuncInfo &I = *f->info;
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    if (__builtin_expect(!kwnames && n == I.positional, 1)) return run_bound<B>(f, I, args, n);
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (!nkw) {
        if (n <= I.npos && I.last_required < n) return run_bound<B>(f, I, args, n);
    } else if (n + nkw == I.nparams && n <= I.npos) {
        // Keywords naming every parameter left, in order (as callers mostly
        // write them): the values already sit where the parameters do.
        // Gain: 80-190 instructions per such call.
        PyObject *const *keys = &PyTuple_GET_ITEM(kwnames, 0);
        Py_ssize_t j = 0;
#pragma GCC unroll 1
        while (j < nkw && keys[j] == I.names[n + j]) ++j;
        if (j == nkw) return run_bound<B>(f, I, args, I.nparams);
    }
    return entry_keywords<B>(f, args, n, kwnames);
}

}  // namespace vk
