"""Call sites are sized by the compiler.

A module's call passes its values as a braced list, and every buffer the
runtime fills from it takes its length from that list: a call with more values
than the runtime passes, or with fewer values than the keywords it names, does
not compile. Each case below is a small module file compiled against the
runtime's header alone (nothing is linked).
"""

import os
import shlex
import subprocess
import sysconfig
from pathlib import Path

import nanobind
import pytest

RUNTIME = Path(__file__).resolve().parent.parent / "src" / "runtime"

PRELUDE = """
#include "vk.hpp"
using namespace vk;
namespace {
Name n_m{"m"};
Kw kw2{"a", "b"};
Kw kw3{"a", "b", "c"};
[[maybe_unused]] Ret body(Frame &f, nb::handle fn, nb::handle x) {
    nb::object out2[2];
    %s
    return nb::none();
}
}  // namespace
"""

SIXTEEN = ", ".join(["x"] * 16)
SEVENTEEN = ", ".join(["x"] * 17)

FITS = [
    f"TRY(call(fn, {{{SIXTEEN}}}));",
    "TRY(call(fn, {x, x}, &kw2));",
    "TRY(call(fn, {}));",
    "TRY(call_bound(fn, {x}));",
    f"TRY(call_method(x, n_m, {{{SIXTEEN}}}, &kw3));",
    "TRY(call_method(x, n_m, {}));",
    "TRY(f.super_call(n_m, {x, x, x}, &kw3));",
    "TRY(f.super_call(n_m, {}));",
    "TRY(unpack(x, out2));",
]

TOO_MANY = "a call passes at most kMaxArgs values"
TOO_FEW = "a call gives a value for every keyword it names"

REFUSED = [
    (f"TRY(call(fn, {{{SEVENTEEN}}}));", TOO_MANY),
    ("TRY(call(fn, {x}, &kw2));", TOO_FEW),
    (f"TRY(call_bound(fn, {{{SEVENTEEN}}}));", TOO_MANY),
    (f"TRY(call_method(x, n_m, {{{SEVENTEEN}}}));", TOO_MANY),
    ("TRY(call_method(x, n_m, {x, x}, &kw3));", TOO_FEW),
    (f"TRY(f.super_call(n_m, {{{SEVENTEEN}}}));", TOO_MANY),
    ("TRY(f.super_call(n_m, {x}, &kw2));", TOO_FEW),
    (f"nb::object out17[17]; TRY(unpack(x, out17));", "unpacking into at most kMaxArgs names"),
]


def compile_body(tmp_path, statements):
    source = tmp_path / "module.cpp"
    source.write_text(PRELUDE % statements)
    compiler = shlex.split(os.environ.get("CXX", "c++"))
    command = compiler + [
        "-std=c++20", "-fsyntax-only", "-fvisibility=hidden",
        f"-I{RUNTIME}", f"-I{nanobind.include_dir()}", "-isystem", sysconfig.get_paths()["include"],
        str(source),
    ]
    return subprocess.run(command, capture_output=True, text=True)


def test_calls_that_fit_compile(tmp_path):
    result = compile_body(tmp_path, "\n    ".join(FITS))
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("statement, reason", REFUSED, ids=[r[0][:40] for r in REFUSED])
def test_calls_that_do_not_fit_do_not_compile(tmp_path, statement, reason):
    result = compile_body(tmp_path, statement)
    assert result.returncode != 0
    assert f"static assertion failed: {reason}" in result.stderr
