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


def assert_flat(fn, runs=100_000, tolerance=200, warmup=200):
    """Call ``fn()`` ``runs`` times; fail when allocated blocks grow.

    ``fn`` may raise: an expected failure is a public path too, so callers
    wrap it and swallow the exception they expect.  Skips the calling test
    when the interpreter cannot count its allocated blocks.
    """
    if not blocks_counted():
        pytest.skip("sys.getallocatedblocks() does not count blocks under this allocator (PYTHONMALLOC=malloc?)")
    for _ in range(warmup):
        fn()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(runs):
        fn()
    gc.collect()
    grown = sys.getallocatedblocks() - before
    assert grown <= tolerance, f"{grown} blocks still allocated after {runs} runs"


def swallow(fn, exc_type):
    """A callable that runs ``fn`` and ignores ``exc_type``."""

    def run():
        try:
            fn()
        except exc_type:
            pass

    return run
