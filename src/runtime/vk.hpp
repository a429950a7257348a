// vk: the calling-convention runtime shared by every vaskor extension module.
// This header is what a module file uses; the binder behind it (the function
// object, argument binding, the call entries) is in binder.hpp, and the
// interpreter internals the runtime relies on are in cpython_internals.hpp.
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
//
// Sizes.  A call's argument buffer takes its length from the call's own
// braced list of values, so a call with more values than a buffer holds, or
// with fewer values than the keywords it names, does not compile.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "cpython_internals.hpp"

namespace nb = nanobind;

// The small steps of a body: always inlined where they are used (the
// compiler's own choice may change with every edit of the caller).
#define VK_INLINE [[gnu::always_inline]] inline

// Code that runs only while a module loads (its body, class creation):
// placed together, apart from the call paths, so that loading a module
// touches few pages of its code.
#define VK_LOAD [[gnu::cold]]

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

PyObject *make_name(const char *text);
PyObject *make_int(long value);

// What the runtime remembers of a name's last lookups (nothing here is
// owned; see Frame::g and the method call).
struct NameCache {
    // The last module-global lookup: reused only while the calling
    // function's globals, and the builtins where the value came from them,
    // carry the dict versions recorded here.
    const void *g_dict = nullptr;      // identity of the globals looked in
    const void *g_builtins = nullptr;  // identity of the builtins it came from, if not a global
    uint64_t g_version = 0;
    uint64_t g_builtins_version = 0;
    PyObject *g_value = nullptr;
    // The type a method call last looked the name up on, by identity and
    // version tag, and whether that type holds nothing under the name.
    const void *m_type = nullptr;
    unsigned int m_tag = 0;
    bool m_nothing = false;
};

// An interned text, made when the name is (a module's names: when its
// library is loaded, before its init runs) and kept for the life of the
// process, so that a use of it is a load.  A name that could not be made at
// load time fails the module's init; one made later throws, as any failed
// step of a body does.
struct Name : NameCache {
    PyObject *obj = nullptr;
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

// The tuple of interned texts for names[0..n) (throws on failure).
PyObject *kw_tuple(const char *const *names, size_t n);

// The keyword names of a call (vectorcall's `kwnames`), as many as written:
// `Kw kw_x{"a", "b"}` is a Kw<2>.  The tuple is made at its first use.
template <size_t K>
struct Kw {
    static_assert(K > 0, "a call with keywords names at least one");
    const char *names[K];
    PyObject *tup = nullptr;
    template <class... S>
    constexpr Kw(S... s) : names{s...} {}
    PyObject *get() { return tup ? tup : (tup = kw_tuple(names, K)); }
};
template <class... S>
Kw(S...) -> Kw<sizeof...(S)>;

// ---------------------------------------------------------------- calls

// The values of a call, in order: `{a, b, c}` (positional values first, then
// the values of the keywords the call names).  `{}`: a call without any.
template <size_t N>
using Values = const nb::handle (&)[N];
struct NoValues {};

// The most values one call passes (the runtime's buffers hold as many).
constexpr size_t kMaxArgs = 16;

// The shape of a call with N values, K of them keywords' (checked where the
// call is written).
template <size_t N, size_t K = 0>
constexpr size_t positional_count() {
    static_assert(N <= kMaxArgs, "a call passes at most kMaxArgs values");
    static_assert(K <= N, "a call gives a value for every keyword it names");
    return N - K;
}

// The calls below on an argument array (`args[-1]` free for the callee's
// use, as PY_VECTORCALL_ARGUMENTS_OFFSET allows; for a method call the
// object is args[0], and that slot is the free one, as for
// PyObject_VectorcallMethod).
Ret call_bound_array(PyObject *f, PyObject **buf, size_t n);  // arguments from buf[2]
// (These give a new reference, or null with the error set.)
PyObject *call_array(PyObject *f, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *call_method_array(Name &name, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *call_method0(Name &name, PyObject *obj);  // obj.name()

// f(*pos, **kw): the values are the positional ones followed by the values
// of the keywords that `kw` names (in that order).
template <size_t N, size_t K>
VK_INLINE Ret call(nb::handle f, Values<N> values, Kw<K> *kw) {
    constexpr size_t npos = positional_count<N, K>();
    PyObject *buf[N + 1];
    for (size_t i = 0; i < N; ++i) buf[i + 1] = values[i].ptr();
    return Ret::steal(call_array(f.ptr(), buf + 1, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kw->get()));
}
template <size_t N>
VK_INLINE Ret call(nb::handle f, Values<N> values) {
    constexpr size_t npos = positional_count<N>();
    PyObject *buf[N + 1];
    for (size_t i = 0; i < N; ++i) buf[i + 1] = values[i].ptr();
    return Ret::steal(call_array(f.ptr(), buf + 1, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}
VK_INLINE Ret call(nb::handle f, NoValues) {
    PyObject *buf[1];
    return Ret::steal(call_array(f.ptr(), buf + 1, PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// f(*pos) where f is a callable that was looked up earlier, often a bound
// method: its function is called with its instance first, as the bound
// method itself would.
template <size_t N>
VK_INLINE Ret call_bound(nb::handle f, Values<N> values) {
    constexpr size_t npos = positional_count<N>();
    PyObject *buf[N + 2];
    for (size_t i = 0; i < N; ++i) buf[i + 2] = values[i].ptr();
    return call_bound_array(f.ptr(), buf, npos);
}

// obj.name(*pos, **kw), resolved as the interpreter resolves a method call
// (a method found on the type is called with obj, without a bound method).
template <size_t N, size_t K>
VK_INLINE Ret call_method(nb::handle obj, Name &name, Values<N> values, Kw<K> *kw) {
    constexpr size_t npos = positional_count<N, K>();
    PyObject *buf[N + 1];
    buf[0] = obj.ptr();
    for (size_t i = 0; i < N; ++i) buf[i + 1] = values[i].ptr();
    return Ret::steal(call_method_array(name, buf, (1 + npos) | PY_VECTORCALL_ARGUMENTS_OFFSET, kw->get()));
}
template <size_t N>
VK_INLINE Ret call_method(nb::handle obj, Name &name, Values<N> values) {
    constexpr size_t npos = positional_count<N>();
    PyObject *buf[N + 1];
    buf[0] = obj.ptr();
    for (size_t i = 0; i < N; ++i) buf[i + 1] = values[i].ptr();
    return Ret::steal(call_method_array(name, buf, (1 + npos) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}
VK_INLINE Ret call_method(nb::handle obj, Name &name, NoValues) { return Ret::steal(call_method0(name, obj.ptr())); }

// f(first, *iterable): an exact tuple is used as it is, any other iterable is read.
Ret call_star(nb::handle f, nb::handle first, nb::handle iterable);
// f(**mapping): None is refused, an exact dict's items are passed as they
// are, anything else goes through dict() (so its errors are dict()'s).
Ret call_kwargs(nb::handle f, nb::handle mapping);

// ---------------------------------------------------------------- attributes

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

// ---------------------------------------------------------------- small operations

// Truth value (`if x:`).
VK_INLINE Truth truth(nb::handle o) {
    PyObject *p = o.ptr();
    if (p == Py_True) return Truth(1);
    if (p == Py_False || p == Py_None) return Truth(0);
    return Truth(PyObject_IsTrue(p));
}
// f"{value}": an exact text as it is (about 30 instructions saved), anything
// else through format(value, "").
Ret fstr(nb::handle value);
// [a, b, ...]
VK_INLINE Ret list_of(std::initializer_list<nb::handle> items) {
    PyObject *l = PyList_New(Py_ssize_t(items.size()));
    if (!l) return {};
    Py_ssize_t i = 0;
    for (nb::handle h : items) PyList_SET_ITEM(l, i++, Py_NewRef(h.ptr()));
    return Ret::steal(l);
}
// (a, b, ...): a new tuple of the given items.
VK_INLINE Ret make_tuple(std::initializer_list<nb::handle> items) {
    PyObject *t = PyTuple_New(Py_ssize_t(items.size()));
    if (!t) return {};
    Py_ssize_t i = 0;
    for (nb::handle h : items) PyTuple_SET_ITEM(t, i++, Py_NewRef(h.ptr()));
    return Ret::steal(t);
}
// Two exact texts, equal character for character (a text is always stored
// in its narrowest kind, so texts of different kinds differ).  Gain: about
// 105 instructions per comparison over the rich comparison.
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
// `a == b` used as a condition, through the objects' rich comparison.
Truth eq(nb::handle a, nb::handle b);
// The result of `a == C` for a small integer constant C: an exact integer
// compared by value, anything else through its rich comparison.
template <long C>
VK_INLINE Ret eq_value(nb::handle a) {
    static_assert(C >= 0 && C < (1L << PyLong_SHIFT), "a constant of one digit");
    PyObject *o = a.ptr();
    if (PyLong_CheckExact(o)) {
        int equal = cpython::int_equals_digit(o, (unsigned long) C);
        if (equal >= 0) return nb::borrow(equal ? Py_True : Py_False);
    }
    static Int c{C};
    return Ret::steal(PyObject_RichCompare(o, c.get(), Py_EQ));
}
// obj[key]: an exact dict is read directly (a missing key is the KeyError
// the subscript gives), anything else through its own subscript.  Gain:
// about 18 instructions per read.
Ret getitem(nb::handle obj, nb::handle key);
// a / b
VK_INLINE Ret div(nb::handle a, nb::handle b) { return Ret::steal(PyNumber_TrueDivide(a.ptr(), b.ptr())); }

// Unpack `obj` into exactly n names (out[0..n)), with the interpreter's
// texts; n is at most kMaxArgs.
Status unpack_into(nb::handle obj, nb::object *out, size_t n);
// `a, b, c = obj` into a variable of as many objects.
template <size_t N>
VK_INLINE Status unpack(nb::handle obj, nb::object (&out)[N]) {
    static_assert(N <= kMaxArgs, "unpacking into at most kMaxArgs names");
    return unpack_into(obj, out, N);
}

// next(it) for an iterator (what iter() gave): the next item, or nullptr
// at the end (no error set) or on an error (set).  As PyIter_Next, the
// iterator's own slot called where the loop is.
VK_INLINE PyObject *iter_next(PyObject *it) {
    PyObject *item = Py_TYPE(it)->tp_iternext(it);
    if (__builtin_expect(!item, 0) && PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_StopIteration))
        PyErr_Clear();
    return item;
}

// list.append(item) on an exact list.
VK_INLINE Status list_append(PyObject *list, PyObject *item) { return check_int(PyList_Append(list, item)); }

// for item in iterable: TRY(fn(item)) -- `fn` takes an nb::handle and gives
// a Status.  Exact lists and tuples are read by index (each item held while
// it is used), as their iterators would; anything else is iterated.  Gain:
// 250-290 instructions per loop (no iterator made).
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

struct Function;  // the function object (binder.hpp)

// What a body sees: the bound arguments (borrowed) and its function.
struct Frame {
    Function *fn;
    PyObject *const *a;
    nb::handle operator[](int i) const { return a[i]; }
    nb::handle self() const { return a[0]; }
    // Module global (the module's dict, then builtins), looked up at every use.
    Ret g(Name &n) const;
    // super(<defining class>, self).name
    Ret super_attr(Name &n) const;
    // super().name(*pos, **kw): a method found on the MRO is called directly,
    // as the interpreter does, without making the super object or a bound
    // method.  (The method needs `.uses_super` in its table.)
    template <size_t N, size_t K>
    Ret super_call(Name &n, Values<N> values, Kw<K> *kw) const {
        constexpr size_t npos = positional_count<N, K>();
        PyObject *buf[N + 2];
        for (size_t i = 0; i < N; ++i) buf[i + 2] = values[i].ptr();
        return super_call_array(n, buf, npos, kw->get());
    }
    template <size_t N>
    Ret super_call(Name &n, Values<N> values) const {
        constexpr size_t npos = positional_count<N>();
        PyObject *buf[N + 2];
        for (size_t i = 0; i < N; ++i) buf[i + 2] = values[i].ptr();
        return super_call_array(n, buf, npos, nullptr);
    }
    Ret super_call(Name &n, NoValues) const {
        PyObject *buf[2];
        return super_call_array(n, buf, 0, nullptr);
    }

private:
    // g() without the reuse of the last lookup (kept out of line: the reuse
    // is the common case, and stays small where it is inlined).
    [[gnu::noinline]] Ret g_lookup(Name &n) const;
    // super().name(*buf[2..], **kw) with npos positional values; buf[0..2) free.
    Ret super_call_array(Name &n, PyObject **buf, size_t npos, PyObject *kwnames) const;
};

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
    // Whether the body calls super() (its class then hands the metaclass a
    // __classcell__, as a class statement does).
    bool uses_super = false;
};

// A body function: expanded where its entry runs it, so that a call costs
// one jump, not a call and a return more.
#define VK_BODY [[gnu::always_inline]] inline

// The body of a method whose body is empty (`pass` or a docstring alone).
VK_BODY Ret empty_body(Frame &) { return nb::none(); }

// The call entry of one body (binder.hpp).
template <Body B>
PyObject *entry(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);

// `.body = vk::body<fn>` in a table: the body with its own call entry.
template <Body B>
inline constexpr BodyRef body{&entry<B>};

// Build a function object from a table entry (`classcell`: the cell of its
// class, for a body that calls super()).
nb::object make_function(const FuncDef &def, nb::handle globals, nb::handle qualname, nb::handle classcell = {});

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
    // The metaclass call; binds the class in the module and returns it.
    nb::object finish();
    // finish(), then the module's `dataclass` applied to the class.
    nb::object finish_dataclass();

private:
    Module &mod_;
    nb::object name_, qualname_, bases_, meta_, ns_, annotations_;
    nb::object classcell_;  // made for the first method that calls super()
};

// ---------------------------------------------------------------- module init

int module_exec(PyObject *m, void (*body)(Module &));

}  // namespace vk

// The slots of every module's definition: its body runs as the module's exec
// step (multi-phase init, so an error raised while it runs reaches the
// importer unchanged).  The runtime keeps process-wide state, so a module
// loads into the main interpreter only.
#if PY_VERSION_HEX >= 0x030C0000
#define VK_MODULE_SLOTS(exec)                                                  \
    {{Py_mod_exec, (void *) exec},                                             \
     {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED}, \
     {0, nullptr}}
#else
#define VK_MODULE_SLOTS(exec) {{Py_mod_exec, (void *) exec}, {0, nullptr}}
#endif

// Defines PyInit_<name>, the module's one export.  (nanobind is used for its
// object handles only: of its own state, just the cached singletons are set.)
#define VK_MODULE(name)                                                        \
    VK_LOAD static void vk_body_##name(vk::Module &);                          \
    VK_LOAD static int vk_exec_##name(PyObject *m) { return vk::module_exec(m, vk_body_##name); } \
    static PyModuleDef_Slot vk_slots_##name[] = VK_MODULE_SLOTS(vk_exec_##name); \
    static PyModuleDef vk_def_##name = {                                       \
        PyModuleDef_HEAD_INIT, #name, nullptr, 0, nullptr, vk_slots_##name,    \
        nullptr, nullptr, nullptr};                                            \
    extern "C" [[maybe_unused]] NB_EXPORT PyObject *PyInit_##name(void);       \
    extern "C" VK_LOAD PyObject *PyInit_##name(void) {                         \
        nanobind::detail::init_singletons();                                   \
        return PyModuleDef_Init(&vk_def_##name);                               \
    }                                                                          \
    VK_LOAD static void vk_body_##name(vk::Module &mod)

// The call entries' templates, instantiated for each body of the module.
#include "binder.hpp"
