// vk: the calling-convention runtime shared by every vaskor extension module.
//
// A module defines its classes from tables (FuncDef/Param) and bodies written
// against nanobind handles.  The runtime supplies the function object type that
// binds like a Python function, the argument binder with the interpreter's
// TypeError texts, the exact-type and return checks, class creation through the
// bases' metaclass, text enumerations, data classes and a generator type.
//
// Error convention.  A step of a body that can fail gives a result object:
// `Ret` (an owned object), `Status` (no value) or `Truth` (a condition); a
// failed step has set the interpreter's error.  TRY(step) gives the step's
// value, or returns at once from the enclosing function with its failure
// value `{}`, so an error travels up as a plain return, as it does in the
// interpreter.  The result types are [[nodiscard]] and give their value only
// through TRY, so a step whose failure is not handled does not compile.
// Module bodies (run once, at import) may instead throw: `must(step)`.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace nb = nanobind;

// The small steps of a body: always inlined where they are used (the
// compiler's own choice may change with every edit of the caller).
#define VK_INLINE [[gnu::always_inline]] inline

namespace vk {

// ---------------------------------------------------------------- results

// An owned object, or nothing when the step failed.
class [[nodiscard]] Ret {
public:
    Ret() = default;
    Ret(nb::object o) : o_(std::move(o)) {}
    bool ok() const { return o_.ptr() != nullptr; }
    nb::object take() { return std::move(o_); }
    // A new reference from the C API (null: failed).
    static Ret steal(PyObject *o) { return Ret(nb::steal(o)); }

private:
    nb::object o_;
};

// Success or failure of a step without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(bool ok) : ok_(ok) {}
    bool ok() const { return ok_; }
    void take() const {}

private:
    bool ok_ = false;
};

// A condition: true, false, or failed.
class [[nodiscard]] Truth {
public:
    Truth() = default;
    explicit Truth(int v) : v_(v) {}
    bool ok() const { return v_ >= 0; }
    bool take() const { return v_ > 0; }

private:
    int v_ = -1;
};

// What `raise` gives: a failure of any kind.
struct [[nodiscard]] Fail {
    operator Ret() const { return {}; }
    operator Status() const { return {}; }
    operator Truth() const { return Truth(); }
};

}  // namespace vk

// The value of a step, or return the enclosing function's failure value.
#define TRY(...)                                                               \
    __extension__({                                                            \
        auto vk_try_ = (__VA_ARGS__);                                          \
        if (__builtin_expect(!vk_try_.ok(), 0)) return {};                     \
        vk_try_.take();                                                        \
    })

namespace vk {

// ---------------------------------------------------------------- errors

// Set an error with a printf-style (PyUnicode_FromFormat) message.
Fail raise(PyObject *type, const char *fmt, ...);
// The text PyUnicode_FromFormat(fmt, ...) gives (short ASCII texts made
// without the interpreter's general formatter).
PyObject *format_text(const char *fmt, ...);
// A new reference from the C API, or the failure it reported.
VK_INLINE Ret check(PyObject *o) { return Ret::steal(o); }
VK_INLINE Status check_int(int rc) { return rc >= 0; }
// Throw the error currently set in the interpreter as a C++ exception (for
// module bodies and for failures that cannot be reported otherwise).
[[noreturn]] void raise_current();
// The value of a step, throwing its failure (module bodies only).
inline nb::object must(Ret r) {
    if (!r.ok()) raise_current();
    return r.take();
}
inline void must(Status s) {
    if (!s.ok()) raise_current();
}

// ---------------------------------------------------------------- names

// An interned text, made when the name is (a module's names: when its
// library is loaded, before its init runs) and kept for the life of the
// process, so that a use of it is a load.  A name that could not be made at
// load time fails the module's init (see names_failed); one made later
// throws, as any failed step of a body does.
// A name also remembers the last module-global lookup made through it
// (Frame::g).  Nothing there is owned or dereferenced: the value is reused
// only while the calling function's own (live) globals, and builtins where the
// value came from them, carry the versions recorded at the lookup.  Dict
// versions are unique across the interpreter, so an unchanged version proves
// that the dict is the same one and still holds the value.
PyObject *make_name(const char *text);
PyObject *make_int(long value);
struct Name {
    PyObject *obj = nullptr;
    const void *g_dict = nullptr;      // identity of the globals looked in
    const void *g_builtins = nullptr;  // identity of the builtins it came from, if not a global
    uint64_t g_version = 0;
    uint64_t g_builtins_version = 0;
    PyObject *g_value = nullptr;       // borrowed; see above
    // The type a method call last looked the name up on, by identity and
    // version tag, and what it found there (borrowed: the type holds it, and
    // any change to the type or its bases gives the type a new tag).
    const void *m_type = nullptr;
    unsigned int m_tag = 0;
    bool m_dict = false;  // whether that type's instances have attributes of their own
    PyObject *m_descr = nullptr;
    Name() = default;
    explicit Name(const char *text) : obj(make_name(text)) {}
    PyObject *get() const { return obj; }
    operator nb::handle() const { return obj; }
};

// An integer constant, made when it is declared (as a name is) and kept for
// the life of the process.
struct Int {
    PyObject *obj;
    explicit Int(long value) : obj(make_int(value)) {}
    PyObject *get() const { return obj; }
    operator nb::handle() const { return obj; }
};

// A tuple of interned keyword names for vectorcall (the `kwnames` argument).
struct Kw {
    const char *names[8];
    int n;
    PyObject *tup = nullptr;
    template <class... S>
    constexpr Kw(S... s) : names{s...}, n(int(sizeof...(S))) {}
    PyObject *get();
};

// ---------------------------------------------------------------- calls

constexpr size_t kMaxArgs = 16;
// The calls below on an argument array (`args[-1]` free for the callee's
// use, as PY_VECTORCALL_ARGUMENTS_OFFSET allows).
Ret call_bound_array(PyObject *f, PyObject **buf, size_t n);  // arguments from buf[2]
// (These give a new reference, or null with the error set.)
PyObject *call_array(PyObject *f, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *call_method_array(Name &name, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *call_method0(Name &name, PyObject *obj);  // obj.name()

// f(*pos, **kw): `args` holds the positional values followed by the keyword
// values named by `kw` (in that order).  (The argument array is made where
// the call is, so its size and values are known there.)
VK_INLINE Ret call(nb::handle f, std::initializer_list<nb::handle> args, Kw *kw = nullptr) {
    PyObject *buf[kMaxArgs + 1];
    size_t i = 1;
    for (nb::handle h : args) buf[i++] = h.ptr();
    PyObject *kwnames = kw ? kw->get() : nullptr;
    size_t nargs = args.size() - (kw ? size_t(kw->n) : 0);
    return Ret::steal(call_array(f.ptr(), buf + 1, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}
// f(*pos) where f is a callable that was looked up earlier, often a bound
// method: its function is called with its instance first, as the bound
// method itself would.
VK_INLINE Ret call_bound(nb::handle f, std::initializer_list<nb::handle> args) {
    PyObject *buf[kMaxArgs + 2];
    size_t i = 2;
    for (nb::handle h : args) buf[i++] = h.ptr();
    return call_bound_array(f.ptr(), buf, args.size());
}
// obj.name(*pos, **kw), resolved as the interpreter resolves a method call
// (a method found on the type is called with obj, without a bound method).
VK_INLINE Ret call_method(nb::handle obj, Name &name, std::initializer_list<nb::handle> args, Kw *kw = nullptr) {
    if (args.size() == 0 && !kw) return Ret::steal(call_method0(name, obj.ptr()));
    PyObject *buf[kMaxArgs + 1];
    buf[0] = obj.ptr();
    size_t i = 1;
    for (nb::handle h : args) buf[i++] = h.ptr();
    PyObject *kwnames = kw ? kw->get() : nullptr;
    size_t nargs = 1 + args.size() - (kw ? size_t(kw->n) : 0);
    return Ret::steal(call_method_array(name, buf, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}
// f(first, *iterable): an exact tuple is used as it is, any other iterable is read.
Ret call_star(nb::handle f, nb::handle first, nb::handle iterable);
// f(**mapping): None is refused, an exact dict is copied, anything else goes
// through dict() (so its errors are dict()'s).
Ret call_kwargs(nb::handle f, nb::handle mapping);
// obj.<name>
// (A name is an exact text: the type's own lookup is called directly, as
// PyObject_GetAttr would after checking that.)
VK_INLINE Ret attr(nb::handle obj, Name &name) {
    PyObject *o = obj.ptr();
    getattrofunc get = Py_TYPE(o)->tp_getattro;
    return Ret::steal(get ? get(o, name.get()) : PyObject_GetAttr(o, name.get()));
}
// obj.<name> where the name is a property of obj's class (a record's
// computed field): the same lookup, with a getter of ours called directly.
Ret attr_property(nb::handle obj, Name &name);
// getattr(obj, name) with a name held in a variable (it must be a text).
VK_INLINE Ret attr(nb::handle obj, nb::handle name) { return Ret::steal(PyObject_GetAttr(obj.ptr(), name.ptr())); }
// obj.<name> = value
VK_INLINE Status set_attr(nb::handle obj, Name &name, nb::handle value) {
    PyObject *o = obj.ptr();
    setattrofunc set = Py_TYPE(o)->tp_setattro;
    return (set ? set(o, name.get(), value.ptr()) : PyObject_SetAttr(o, name.get(), value.ptr())) >= 0;
}
// Truth value (`if x:`).
VK_INLINE Truth truth(nb::handle o) {
    PyObject *p = o.ptr();
    if (p == Py_True) return Truth(1);
    if (p == Py_False || p == Py_None) return Truth(0);
    return Truth(PyObject_IsTrue(p));
}
// f"{value}": an exact text as it is, anything else through format(value, "").
Ret fstr(nb::handle value);
// [a, b, ...]
VK_INLINE Ret list_of(std::initializer_list<nb::handle> items) {
    PyObject *l = PyList_New(Py_ssize_t(items.size()));
    if (!l) return {};
    Py_ssize_t i = 0;
    for (nb::handle h : items) PyList_SET_ITEM(l, i++, Py_NewRef(h.ptr()));
    return Ret::steal(l);
}
// Two exact texts, equal character for character (a text is always stored
// in its narrowest kind, so texts of different kinds differ).
VK_INLINE bool text_equal(PyObject *x, PyObject *y) {
    if (x == y) return true;
#if PY_VERSION_HEX < 0x030C0000
    if (__builtin_expect(!PyUnicode_IS_READY(x) || !PyUnicode_IS_READY(y), 0)) return PyUnicode_Compare(x, y) == 0;
#endif
    Py_ssize_t n = PyUnicode_GET_LENGTH(x);
    if (n != PyUnicode_GET_LENGTH(y)) return false;
    unsigned kind = PyUnicode_KIND(x);
    if (kind != PyUnicode_KIND(y)) return false;
    return __builtin_memcmp(PyUnicode_DATA(x), PyUnicode_DATA(y), size_t(n) * kind) == 0;
}
Truth text_ne_other(PyObject *x, PyObject *y);
// `a != b` used as a condition (exact texts compare by characters, None
// against an exact text is unequal without a call).
VK_INLINE Truth text_ne(nb::handle a, nb::handle b) {
    PyObject *x = a.ptr(), *y = b.ptr();
    if (PyUnicode_CheckExact(x) && PyUnicode_CheckExact(y)) return Truth(!text_equal(x, y));
    return text_ne_other(x, y);
}
// `a == b` used as a condition, through the objects' rich comparison (two
// exact integers compare by value).
Truth eq(nb::handle a, nb::handle b);
// The value of an exact integer that fits a long, in *v; false for anything
// else (no error set).
VK_INLINE bool exact_long(PyObject *o, long *v) {
    if (!PyLong_CheckExact(o)) return false;
#if PY_VERSION_HEX >= 0x030C0000
    if (PyUnstable_Long_IsCompact((PyLongObject *) o)) {  // one digit: the common case
        *v = long(PyUnstable_Long_CompactValue((PyLongObject *) o));
        return true;
    }
#else
    Py_ssize_t size = Py_SIZE(o);
    if (size >= -1 && size <= 1) {  // one digit (or zero): the common case
        *v = long(size) * long(((PyLongObject *) o)->ob_digit[0]);
        return true;
    }
#endif
    int overflow;
    *v = PyLong_AsLongAndOverflow(o, &overflow);
    return !overflow;
}
// The result of `a == C` for a small integer constant C (an exact integer is
// compared by value, anything else through its rich comparison).
// C fits in one digit, so an exact integer equals it only when it is zero
// (C == 0) or is positive with the one digit C: the integer's header says so
// without working out its value.
template <long C>
VK_INLINE Ret eq_value(nb::handle a) {
    static_assert(C >= 0 && C < (1L << PyLong_SHIFT), "a constant of one digit");
    PyObject *o = a.ptr();
    if (PyLong_CheckExact(o)) {
        const PyLongObject *l = (const PyLongObject *) o;
#if PY_VERSION_HEX >= 0x030C0000
        // The tag: digit count << 3 | flag << 2 | sign (1: zero, 0: positive,
        // 2: negative); the flag says nothing of the value.
        uintptr_t tag = l->long_value.lv_tag & ~uintptr_t(4);
        bool eq = C == 0 ? tag == 1 : tag == (uintptr_t(1) << 3) && l->long_value.ob_digit[0] == digit(C);
#else
        Py_ssize_t size = Py_SIZE(o);
        bool eq = C == 0 ? size == 0 : size == 1 && l->ob_digit[0] == digit(C);
#endif
        return nb::borrow(eq ? Py_True : Py_False);
    }
    // (made where it is first needed: an exact integer never passes here,
    // so its path has no check of whether the constant is made yet)
    static Int c{C};
    return Ret::steal(PyObject_RichCompare(o, c.get(), Py_EQ));
}
// obj[key]: an exact dict is read directly (a missing key is the KeyError
// the subscript gives), anything else through its own subscript.
Ret getitem(nb::handle obj, nb::handle key);
// a / b
VK_INLINE Ret div(nb::handle a, nb::handle b) { return Ret::steal(PyNumber_TrueDivide(a.ptr(), b.ptr())); }

// Unpack `obj` into exactly n names (out[0..n)), with the interpreter's texts.
Status unpack(nb::handle obj, nb::object *out, Py_ssize_t n);

// next(it) for an iterator (what iter() gave): the next item, or nullptr
// at the end (no error set) or on an error (set).  As PyIter_Next, the
// iterator's own slot called where the loop is.
VK_INLINE PyObject *iter_next(PyObject *it) {
    PyObject *item = Py_TYPE(it)->tp_iternext(it);
    if (__builtin_expect(!item, 0) && PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_StopIteration))
        PyErr_Clear();
    return item;
}

// list.append(item) on an exact list: stored in place while the list has
// room (and is more than half full, so that it shrinks as it would), else
// through PyList_Append, which grows it.
VK_INLINE Status list_append(PyObject *list, PyObject *item) {
    PyListObject *l = (PyListObject *) list;
    Py_ssize_t n = Py_SIZE(l);
    if (__builtin_expect(n < l->allocated && n > (l->allocated >> 1), 1)) {
        PyList_SET_ITEM(list, n, Py_NewRef(item));
        Py_SET_SIZE(l, n + 1);
        return true;
    }
    return check_int(PyList_Append(list, item));
}

// (a, b, ...): a new tuple of the given items.
VK_INLINE Ret make_tuple(std::initializer_list<nb::handle> items) {
    PyObject *t = PyTuple_New(Py_ssize_t(items.size()));
    if (!t) return Ret::steal(nullptr);
    Py_ssize_t i = 0;
    for (nb::handle h : items) PyTuple_SET_ITEM(t, i++, Py_NewRef(h.ptr()));
    return Ret::steal(t);
}

// for item in iterable: TRY(fn(item)) -- `fn` takes an nb::handle and gives
// a Status.  Exact lists and tuples are read by index (each item held while
// it is used), as their iterators would; anything else is iterated.
template <class Fn>
Status for_each(nb::handle iterable, Fn &&fn) {
    PyObject *o = iterable.ptr();
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        bool list = PyList_CheckExact(o);
        nb::object held = nb::borrow(iterable);  // the loop keeps its sequence
        for (Py_ssize_t i = 0; i < (list ? PyList_GET_SIZE(o) : PyTuple_GET_SIZE(o)); ++i) {
            nb::object item = nb::borrow(list ? PyList_GET_ITEM(o, i) : PyTuple_GET_ITEM(o, i));
            TRY(fn(nb::handle(item)));
        }
        return true;
    }
    nb::object it = TRY(check(PyObject_GetIter(o)));
    while (PyObject *next = iter_next(it.ptr())) {
        nb::object item = nb::steal(next);
        TRY(fn(nb::handle(item)));
    }
    return !PyErr_Occurred();
}

// `raise exc from cause`; exc is an exception class or instance.
Fail raise_from(nb::handle exc, nb::handle cause);

// ---------------------------------------------------------------- functions

// Types accepted by the exact-type check / produced by the return check.
enum class T : uint8_t { Any = 0, Str, Bytes, Dict, List, Int };

struct Param {
    const char *name;
    const char *ann = nullptr;  // annotation text, nullptr when there is none
    T exact = T::Any;           // exact-type check
    bool kwonly = false;        // after a bare star
    nb::object dflt = {};       // default value (evaluated once, at definition)
};

struct Frame;
// A body gives the method's result (nb::none() for None), or fails.
using Body = Ret (*)(Frame &);

// The call entry made for a body (see `body` below).
struct BodyRef {
    vectorcallfunc entry = nullptr;
};

enum class Kind : uint8_t { Method, Static, Class, Property, Abstract };

struct FuncDef {
    const char *name;
    std::vector<Param> params;  // the instance/class parameter included
    const char *ret = nullptr;  // result annotation text
    T ret_check = T::Any;
    const char *doc = nullptr;
    BodyRef body = {};          // vk::body<fn>; none: an empty body, the call returns None
    Kind kind = Kind::Method;
    // Names of the body's local variables after the parameters, in order, and
    // whether the method is a generator (both as its code object reports).
    std::vector<const char *> locals = {};
    bool generator = false;
};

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
    PyObject *klass;  // the defining class (what `super()` uses), set once it exists
    PyObject *builtins;  // the builtins dict its global lookups fall back on
    FuncInfo *info;
};

// What a body sees: the bound arguments (borrowed) and its function.
struct Frame {
    Function *fn;
    PyObject *const *a;
    nb::handle operator[](int i) const { return a[i]; }
    nb::handle self() const { return a[0]; }
    // Module global (the module's dict, then builtins), looked up at every use.
    Ret g(Name &n) const;
    // g() without the reuse of the last lookup (kept out of line: the reuse
    // is the common case, and stays small where it is inlined).
    [[gnu::noinline]] Ret g_lookup(Name &n) const;
    // super(<defining class>, self).name
    Ret super_attr(Name &n) const;
    // super().name(*args): a method found on the MRO is called directly, as
    // the interpreter does, without making the super object or a bound method.
    Ret super_call(Name &n, std::initializer_list<nb::handle> args, Kw *kw = nullptr) const;
};

// Dictionaries carry a version that changes with every mutation (unique per
// interpreter), which lets a global lookup be reused until the module's dict
// (or, for a builtin, the builtins dict) changes in any way.
#if PY_VERSION_HEX < 0x030E0000
#define VK_DICT_VERSIONS 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline uint64_t dict_version(PyObject *d) { return ((PyDictObject *) d)->ma_version_tag; }
#pragma GCC diagnostic pop
#else
#define VK_DICT_VERSIONS 0
#endif

VK_INLINE Ret Frame::g(Name &n) const {
#if VK_DICT_VERSIONS
    PyObject *globals = fn->globals;
    if (__builtin_expect(n.g_dict == globals, 1) && n.g_version == dict_version(globals) &&
        (!n.g_builtins || (n.g_builtins == fn->builtins && n.g_builtins_version == dict_version(fn->builtins)))) {
        Py_INCREF(n.g_value);  // never null: recorded only with a value
        return Ret::steal(n.g_value);
    }
#endif
    return g_lookup(n);
}

// ---- call entries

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

// The common keyword call, bound without a comparison that could run host
// code: every keyword is one of the parameter names itself (as the
// interpreter's interned names are), none repeats a value, and every
// parameter left has a default.  Binds into b[0..nparams); false when the
// call is not of that kind, or would fail: the general binder then binds it
// (and reports the error with the usual precedence).  kwnames names at
// least one keyword.  (Keywords that name every parameter left, in order,
// are bound in the entry itself.)
bool bind_by_identity(const FuncInfo &I, PyObject *const *args, Py_ssize_t n, PyObject *kwnames, PyObject **b);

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

// The other calls of one body with keywords: those that are the parameter
// names themselves, bound by identity; anything else (and every binding
// error) through the general binder.
template <Body B>
[[gnu::noinline]] PyObject *entry_keywords(Function *f, PyObject *const *args, Py_ssize_t n, PyObject *kwnames) {
    const FuncInfo &I = *f->info;
    PyObject *b[kMaxParams];
    bool bound = kwnames && PyTuple_GET_SIZE(kwnames) && bind_by_identity(I, args, n, kwnames, b);
    if (!bound && !bind_args(f, I, args, n, kwnames, b)) return nullptr;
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
        PyObject *const *keys = &PyTuple_GET_ITEM(kwnames, 0);
        Py_ssize_t j = 0;
#pragma GCC unroll 1
        while (j < nkw && keys[j] == I.names[n + j]) ++j;
        if (j == nkw) return run_bound<B>(f, I, args, I.nparams);
    }
    return entry_keywords<B>(f, args, n, kwnames);
}

// A body function: expanded where its entry runs it (see run_bound), so that
// a call costs one jump, not a call and a return more.
#define VK_BODY [[gnu::always_inline]] inline

// The body of a method whose body is empty (`pass` or a docstring alone).
VK_BODY Ret empty_body(Frame &) { return nb::none(); }

// `.body = vk::body<fn>` in a table: the body with its own call entry.
template <Body B>
inline constexpr BodyRef body{&entry<B>};

// Build a function object from a table entry.
nb::object make_function(const FuncDef &def, nb::handle globals, nb::handle qualname);

// ---------------------------------------------------------------- generators

// The resumable body of a generator method: next() gives the next item, or
// fails, or gives `done()` (nothing, with no error set) when the body returns.
struct GenBody {
    virtual ~GenBody() = default;
    virtual Ret next() = 0;
    static Ret done() { return {}; }
    // Visit the Python objects held, for the cyclic garbage collector.
    virtual int traverse(visitproc, void *) { return 0; }
};

Ret make_generator(Frame &f, std::unique_ptr<GenBody> body);

// ---------------------------------------------------------------- modules

// A text constant as compiled code holds it: interned when it reads like a
// name (letters, digits, underscores), as the compiler interns such
// constants, so that a caller's own literal finds it by identity.
nb::object text_constant(const char *s);

struct Module {
    nb::handle m;
    PyObject *dict;  // borrowed: the module's __dict__
    nb::object name; // the module's dotted name

    explicit Module(nb::handle mod);

    // from mod import a, b, ...   (binds each name in the module)
    void import_from(const char *mod, std::initializer_list<const char *> names);
    // import mod as alias
    void import_as(const char *mod, const char *alias);
    // Value of a module global right now (e.g. a base class made earlier).
    nb::object get(const char *name) const;
    void set(const char *name, nb::handle v);

    // class Name(str, Enum): members (name, value) in order
    nb::object text_enum(const char *name, const char *doc,
                         std::initializer_list<std::pair<const char *, const char *>> members);
};

// Builds a class the way a class statement does: the metaclass of the bases,
// its __prepare__, then the namespace in body order, then the metaclass call.
class ClassBuilder {
public:
    ClassBuilder(Module &mod, const char *name, std::initializer_list<nb::handle> bases,
                 const char *doc = nullptr, bool annotated = false);
    // `field: "text"` in the class body (no value)
    ClassBuilder &ann(const char *field, const char *text);
    // `field: "text" = value`
    ClassBuilder &ann(const char *field, const char *text, nb::handle value);
    // `name = value`
    ClassBuilder &attr(const char *name, nb::handle value);
    // a method, a static/class method, a property or an abstract method,
    // according to def.kind
    ClassBuilder &def(const FuncDef &def);
    nb::handle ns() const { return ns_; }
    // The metaclass call; binds the class in the module and returns it.
    nb::object finish();
    // finish(), then the module's `dataclass` applied to the class.
    nb::object finish_dataclass();

private:
    Module &mod_;
    nb::object name_, qualname_, bases_, meta_, ns_, annotations_;
    std::vector<nb::object> funcs_;
};

// ---------------------------------------------------------------- module init

int module_exec(PyObject *m, void (*body)(Module &));

}  // namespace vk

// Defines PyInit_<name> (multi-phase init).  Unlike NB_MODULE, an error raised
// while the module body runs reaches the importer unchanged.
#define VK_MODULE(name)                                                        \
    static void vk_body_##name(vk::Module &);                                  \
    static int vk_exec_##name(PyObject *m) {                                   \
        nanobind::detail::internals =                                          \
            NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);                         \
        if (!nanobind::detail::internals) return -1;                           \
        return vk::module_exec(m, vk_body_##name);                             \
    }                                                                          \
    static PyObject *vk_def_##name = nullptr;                                  \
    extern "C" [[maybe_unused]] NB_EXPORT PyObject *PyInit_##name(void);       \
    extern "C" PyObject *PyInit_##name(void) {                                 \
        nanobind::detail::init_singletons();                                   \
        if (!nanobind::detail::nb_backend_init(#name)) return nullptr;         \
        if (!vk_def_##name)                                                    \
            vk_def_##name = NB_CALL(module_new)(                               \
                #name, nullptr, (void *) vk_exec_##name, NB_ABI_MINOR_TAG);    \
        return vk_def_##name;                                                  \
    }                                                                          \
    static void vk_body_##name(vk::Module &mod)
