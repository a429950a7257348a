"""Reference-count run: every path of the table, on a debug interpreter.

    python -m refcount.run [--k K] [--only SUBSTRING]      (from the tests directory)

Each path is warmed up, then run K times and 4K times, in three rounds.  A
path leaks when what it leaves behind grows with the number of runs: the
growth between the K-run and the 4K-run (the best of the three rounds, so a
cache filling once is not counted) must stay within a small tolerance, for
``sys.gettotalrefcount()`` (every reference the interpreter and the modules
take and release) and for ``sys.getallocatedblocks()``.  Paths through
release-built extensions are judged by blocks, then run again with the
pure-Python fakes and judged by references as well.

Before anything is measured, the run proves that it can see: the modules
must be built for this interpreter's reference counting (they reference its
debug counters), and a path that keeps one object per call must be caught.

Exit status 0 when every path passed.
"""

from __future__ import annotations

import argparse
import gc
import importlib
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DEBUG_SYMBOLS = ("_Py_RefTotal", "_Py_IncRefTotal", "_Py_NegativeRefcount")


def tolerance(k):
    """Growth allowed between K and 4K runs: a few references or blocks that
    settle late (a dict resized once, a host cache), far below the 3K that
    one per run leaves."""
    return 8 + k // 10


def counts_references(module):
    """Whether the module's extension file was compiled for a debug interpreter."""
    out = subprocess.run(["nm", "-D", "--undefined-only", module.__file__], capture_output=True, text=True)
    return any(symbol in out.stdout for symbol in DEBUG_SYMBOLS)


def measure(run, n):
    gc.collect()
    refs = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else 0
    blocks = sys.getallocatedblocks()
    for _ in range(n):
        run()
    gc.collect()
    refs = (sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else 0) - refs
    return refs, sys.getallocatedblocks() - blocks


def judge(run, k, warmup=0):
    """Growth of references and blocks from K to 4K runs, best of three rounds."""
    for _ in range(warmup or max(k // 2, 20)):
        run()
    # What exists now is set aside, so that each collection below walks only
    # what the runs made (a full walk of the interpreter costs more than most paths).
    gc.collect()
    gc.freeze()
    try:
        rounds = []
        for _ in range(3):
            r1, b1 = measure(run, k)
            r4, b4 = measure(run, 4 * k)
            rounds.append((r4 - r1, b4 - b1, (r1, r4), (b1, b4)))
    finally:
        gc.unfreeze()
    return min(r[0] for r in rounds), min(r[1] for r in rounds), rounds


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--k", type=int, default=int(os.environ.get("VK_REFCOUNT_K", 200)))
    parser.add_argument("--only", default="")
    args = parser.parse_args(argv)
    k = args.k

    tmp = Path(tempfile.mkdtemp(prefix="vk-refcount-"))
    os.environ["VASKOR_APP_PATH"] = str(tmp)
    os.chdir(tmp)

    from paths import ROWS, World, expecting

    debug = hasattr(sys, "gettotalrefcount")
    rows = [r for r in ROWS if args.only in f"{r.module}:{r.name}"]
    modules = sorted({r.module for r in rows})
    print(f"refcount: {sys.version.split()[0]}{' debug build' if debug else ' (no reference totals: blocks only)'}, "
          f"K={k}, {len(rows)} paths of {len(modules)} modules, tolerance {tolerance(k)}", flush=True)
    failures = []
    if debug:
        blind = [m for m in modules if not counts_references(importlib.import_module(m))]
        if blind:
            print(f"refcount: FAILED: built without the debug interpreter's reference counting: {blind}")
            return 1
        print("refcount: every module references the debug interpreter's reference counters")
    kept = []
    seen_refs, seen_blocks, _ = judge(lambda: kept.append(object()), k)
    if seen_blocks <= tolerance(k) or (debug and seen_refs <= tolerance(k)):
        print(f"refcount: FAILED: a path keeping one object per run went unseen (+{seen_refs} refs, +{seen_blocks} blocks)")
        return 1
    print(f"refcount: a path keeping one object per run is caught (+{seen_refs} refs, +{seen_blocks} blocks)")
    del kept

    start = time.monotonic()
    calls = 0
    judged_refs = judged_blocks = 0
    worst_refs = worst_blocks = 0
    for row in rows:
        for fake in ([False, True] if row.foreign else [False]):
            by_refs = debug and (fake or not row.foreign)
            label = f"{row.module}:{row.name}{' (fakes)' if fake else ''}"
            t0 = time.monotonic()
            runs = max(int(k * row.scale), 10)
            warmup = max(row.warmup, runs // 2, 20)
            try:
                with World(row.module, tempfile.mkdtemp(dir=tmp), fake) as world:
                    refs, blocks, rounds = judge(expecting(row.make(world), row.raises), runs, warmup)
            except Exception as e:
                failures.append(label)
                print(f"  FAILED {label}: the path could not run: {type(e).__name__}: {e}")
                continue
            calls += warmup + 3 * 5 * runs + 1
            judged_blocks += 1
            judged_refs += by_refs
            worst_blocks = max(worst_blocks, blocks)
            if by_refs:
                worst_refs = max(worst_refs, refs)
            leaked = blocks > tolerance(runs) or (by_refs and refs > tolerance(runs))
            detail = " ".join(f"refs{r[2]}/blocks{r[3]}" for r in rounds)
            verdict = "LEAKS" if leaked else "ok"
            refs_text = f"{refs:+d} refs" if by_refs else "refs not judged"
            print(f"  {verdict:5} {label}: {refs_text}, {blocks:+d} blocks from K to 4K "
                  f"({time.monotonic() - t0:.1f} s){'  rounds: ' + detail if leaked else ''}", flush=True)
            if leaked:
                failures.append(label)
    elapsed = time.monotonic() - start
    print(f"refcount: {judged_blocks} path runs judged by blocks, {judged_refs} by references, {calls} calls, "
          f"worst growth {worst_refs:+d} refs / {worst_blocks:+d} blocks (tolerance {tolerance(k)}), {elapsed:.1f} s")
    if failures:
        print(f"refcount: FAILED: {', '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
