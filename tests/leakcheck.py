"""Allocation check shared by the leak tests.

Runs a callable many times and asserts that the interpreter's count of
allocated memory blocks does not grow beyond a small tolerance.
"""

import gc
import sys

import pytest


def blocks_counted():
    """Whether ``sys.getallocatedblocks()`` counts anything here.

    Under ``PYTHONMALLOC=malloc`` (the sanitizer run) the interpreter's own
    allocator is bypassed and the count stays 0, so a flat count proves nothing.
    """
    kept = [object() for _ in range(100)]
    counted = sys.getallocatedblocks() > 0
    del kept
    return counted


def assert_flat(fn, runs=100_000, tolerance=200, warmup=200, rounds=2):
    """Call ``fn()`` ``runs`` times; fail when allocated blocks grow.

    ``fn`` may raise: an expected failure is a public path too, so callers
    wrap it to swallow the exception they expect (``paths.expecting``).
    Skips the calling test when the interpreter cannot count its allocated
    blocks.

    A leak grows in every round; a cache of the interpreter's or the host's
    filling once (the import system's, after real imports) grows in one.
    So a round over the tolerance is followed by another, up to ``rounds``,
    and the check fails only when every round grew.
    """
    if not blocks_counted():
        pytest.skip("sys.getallocatedblocks() does not count blocks under this allocator (PYTHONMALLOC=malloc?)")
    for _ in range(warmup):
        fn()
    growth = []
    for _ in range(rounds):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(runs):
            fn()
        gc.collect()
        growth.append(sys.getallocatedblocks() - before)
        if growth[-1] <= tolerance:
            return
    assert False, f"{growth} blocks still allocated after {runs} runs, in each of {rounds} rounds"

