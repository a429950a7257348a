// Error messages: formatting and raising.
#include "types.hpp"

#include <cstdarg>
#include <cstring>

namespace vk {

void raise_current() {
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw nb::python_error();
}

// Whether n bytes are all ASCII (a word at a time).
static inline bool ascii_bytes(const char *s, size_t n) {
    uint64_t acc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        __builtin_memcpy(&w, s + i, 8);
        acc |= w;
    }
#pragma GCC unroll 1
    for (; i < n; ++i) acc |= (unsigned char) s[i];
    return !(acc & 0x8080808080808080ull);
}

// The message of an error, as PyUnicode_FromFormatV makes it.  The texts
// that the runtime and the modules raise are short and ASCII nearly always:
// those are written into a buffer here (the conversions they use: %s with or
// without a precision in bytes, %U with or without one in characters, %d,
// %zd, %%); anything else (a non-ASCII piece, another conversion, a long
// text) goes to the interpreter's formatter, which gives the same text.
// Gives false when the text is not of that kind (*out untouched).
// Gain: about 3,300 instructions per message (the benchmark's error paths:
// 60%).
static bool ascii_format(const char *fmt, va_list ap, PyObject **out) {
    char buf[512];
    size_t len = 0;
    // (the format itself is ASCII, as the interpreter's formatter requires)
    auto put_ascii = [&](const char *s, size_t n) {
        if (n > sizeof buf - len) return false;
        __builtin_memcpy(buf + len, s, n);
        len += n;
        return true;
    };
    auto put = [&](const char *s, size_t n) { return ascii_bytes(s, n) && put_ascii(s, n); };
    auto put_int = [&](long long v) {
        char num[24];
        char *end = num + sizeof num, *d = end;
        unsigned long long m = v < 0 ? 0ull - (unsigned long long) v : (unsigned long long) v;
        do *--d = char('0' + m % 10); while (m /= 10);
        if (v < 0) *--d = '-';
        return put_ascii(d, size_t(end - d));
    };
    for (const char *p = fmt; *p;) {
        const char *lit = p;
        p = strchrnul(p, '%');
        if (p > lit && !put_ascii(lit, size_t(p - lit))) return false;
        if (!*p) break;
        ++p;  // '%'
        long prec = -1;
        if (*p == '.') {
            ++p;
            prec = 0;
            while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
        }
        switch (*p++) {
            case '%':
                if (prec >= 0 || !put_ascii("%", 1)) return false;
                break;
            case 's': {
                const char *s = va_arg(ap, const char *);
                size_t n = prec >= 0 ? strnlen(s, size_t(prec)) : __builtin_strlen(s);
                if (!put(s, n)) return false;
                break;
            }
            case 'U': {
                PyObject *u = va_arg(ap, PyObject *);
                if (!PyUnicode_IS_ASCII(u)) return false;
                size_t n = size_t(PyUnicode_GET_LENGTH(u));
                if (prec >= 0 && size_t(prec) < n) n = size_t(prec);
                if (!put_ascii((const char *) PyUnicode_DATA(u), n)) return false;
                break;
            }
            case 'd':
                if (prec >= 0) return false;
                if (!put_int(va_arg(ap, int))) return false;
                break;
            case 'z':
                if (prec >= 0 || *p++ != 'd') return false;
                if (!put_int(va_arg(ap, Py_ssize_t))) return false;
                break;
            default: return false;
        }
    }
    PyObject *u = PyUnicode_New(Py_ssize_t(len), 127);
    if (u) __builtin_memcpy(PyUnicode_DATA(u), buf, len);
    *out = u;
    return true;
}

PyObject *format_textv(const char *fmt, va_list ap) {
    va_list fast;
    va_copy(fast, ap);
    PyObject *msg;
    bool done = ascii_format(fmt, fast, &msg);
    va_end(fast);
    return done ? msg : PyUnicode_FromFormatV(fmt, ap);
}

PyObject *format_text(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = format_textv(fmt, ap);
    va_end(ap);
    return msg;
}

Fail raise(PyObject *type, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = format_textv(fmt, ap);
    va_end(ap);
    if (msg) {
        PyErr_SetObject(type, msg);
        Py_DECREF(msg);
    }
    return {};
}

}  // namespace vk

// A C++ exception never leaves a module (each boundary turns it into a
// Python error), so the C++ runtime's handler for one that does need not
// name its type: this one stops the process as that handler would, and the
// module carries no name demangler for it.
namespace __gnu_cxx {
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx
