// vk: the calling-convention runtime shared by every vaskor extension module.
//
// A module defines its classes from tables (FuncDef/Param) and bodies written
// against nanobind handles.  The runtime supplies the function object type that
// binds like a Python function, the argument binder with the interpreter's
// TypeError texts, the exact-type and return checks, class creation through the
// bases' metaclass, text enumerations, data classes and a generator type.
//
// Error convention: a body raises by throwing nb::python_error (vk::raise and
// vk::raise_current do that); the runtime restores the error at the boundary.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace nb = nanobind;

namespace vk {

// ---------------------------------------------------------------- errors

// Throw the error currently set in the interpreter as a C++ exception.
[[noreturn]] void raise_current();
// Set an error with a printf-style (PyUnicode_FromFormat) message and throw it.
[[noreturn]] void raise(PyObject *type, const char *fmt, ...);
// Take ownership of a new reference, throwing when it is null.
inline nb::object check(PyObject *o) {
    if (!o) raise_current();
    return nb::steal(o);
}
inline void check_int(int rc) {
    if (rc < 0) raise_current();
}

// ---------------------------------------------------------------- names

// An interned text made on first use and kept for the life of the process.
// Constant-initialised, so a `static vk::Name` costs nothing at load time.
// A name also remembers the last module-global lookup made through it
// (Frame::g).  Nothing there is owned or dereferenced: the value is reused
// only while the calling function's own (live) globals, and builtins where the
// value came from them, carry the versions recorded at the lookup.  Dict
// versions are unique across the interpreter, so an unchanged version proves
// that the dict is the same one and still holds the value.
struct Name {
    const char *text;
    PyObject *obj = nullptr;
    const void *g_dict = nullptr;      // identity of the globals looked in
    const void *g_builtins = nullptr;  // identity of the builtins it came from, if not a global
    uint64_t g_version = 0;
    uint64_t g_builtins_version = 0;
    PyObject *g_value = nullptr;       // borrowed; see above
    PyObject *get() {
        if (!obj) {
            obj = PyUnicode_InternFromString(text);
            if (!obj) raise_current();
        }
        return obj;
    }
    operator nb::handle() { return get(); }
};

// An integer constant made on first use and kept for the life of the process.
struct Int {
    long value;
    PyObject *obj = nullptr;
    PyObject *get() {
        if (!obj) {
            obj = PyLong_FromLong(value);
            if (!obj) raise_current();
        }
        return obj;
    }
    operator nb::handle() { return get(); }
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

// f(*pos, **kw): `args` holds the positional values followed by the keyword
// values named by `kw` (in that order).
nb::object call(nb::handle f, std::initializer_list<nb::handle> args, Kw *kw = nullptr);
// obj.name(*pos, **kw), resolved as the interpreter resolves a method call.
nb::object call_method(nb::handle obj, Name &name, std::initializer_list<nb::handle> args,
                       Kw *kw = nullptr);
// f(first, *iterable): an exact tuple is used as it is, any other iterable is read.
nb::object call_star(nb::handle f, nb::handle first, nb::handle iterable);
// f(**mapping): None is refused, an exact dict is copied, anything else goes
// through dict() (so its errors are dict()'s).
nb::object call_kwargs(nb::handle f, nb::handle mapping);
// attr(obj, name) with a name held in a variable (it must be a text).
nb::object attr(nb::handle obj, nb::handle name);
nb::object attr(nb::handle obj, Name &name);
void set_attr(nb::handle obj, Name &name, nb::handle value);
// Truth value.
bool truth(nb::handle o);
// f"{value}": an exact text as it is, anything else through format(value, "").
nb::object fstr(nb::handle value);
// [a, b, ...]
nb::object list_of(std::initializer_list<nb::handle> items);
// `a != b` used as a condition (exact texts compare by characters, None
// against an exact text is unequal without a call).
bool text_ne(nb::handle a, nb::handle b);
// `a == b` used as a condition, through the objects' rich comparison.
bool eq(nb::handle a, nb::handle b);

// Unpack `obj` into exactly n names (out[0..n)), with the interpreter's texts.
void unpack(nb::handle obj, nb::object *out, Py_ssize_t n);

// `raise exc from cause`; exc is an exception class or instance.
[[noreturn]] void raise_from(nb::handle exc, nb::handle cause);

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
using Body = nb::object (*)(Frame &);

enum class Kind : uint8_t { Method, Static, Class, Property, Abstract };

struct FuncDef {
    const char *name;
    std::vector<Param> params;  // the instance/class parameter included
    const char *ret = nullptr;  // result annotation text
    T ret_check = T::Any;
    const char *doc = nullptr;
    Body body = nullptr;        // none: an empty body, the call returns None
    Kind kind = Kind::Method;
    // Names of the body's local variables after the parameters, in order, and
    // whether the method is a generator (both as its code object reports).
    std::vector<const char *> locals = {};
    bool generator = false;
};

struct FuncInfo;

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
    nb::object g(Name &n) const;
    // super(<defining class>, self).name
    nb::object super_attr(Name &n) const;
    // super().name(*args): a method found on the MRO is called directly, as
    // the interpreter does, without making the super object or a bound method.
    nb::object super_call(Name &n, std::initializer_list<nb::handle> args, Kw *kw = nullptr) const;
};

// Build a function object from a table entry.
nb::object make_function(const FuncDef &def, nb::handle globals, nb::handle qualname);

// ---------------------------------------------------------------- generators

// The resumable body of a generator method: next() returns the next item, or
// a null object when the body returns.  Exceptions propagate as raised.
struct GenBody {
    virtual ~GenBody() = default;
    virtual nb::object next() = 0;
    // Visit the Python objects held, for the cyclic garbage collector.
    virtual int traverse(visitproc, void *) { return 0; }
};

nb::object make_generator(Frame &f, std::unique_ptr<GenBody> body);

// ---------------------------------------------------------------- modules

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
