"""The property-based fuzz of the modules' calling surface, on a small budget
(VK_FUZZ_SECONDS, default 10 s; the CI reliability step runs a bigger one on
the normal and the debug interpreter).  It runs in a subprocess: a crash
fails this test with the seed and the input that caused it."""

import os
import sys

from fuzz.supervise import supervise


def test_no_crash_no_fault_and_the_same_outcome_twice():
    passed, report = supervise(sys.executable, seconds=float(os.environ.get("VK_FUZZ_SECONDS", 10)))
    assert passed, report
