"""Three-way timing of the compiled modules.

Every scenario is one Python statement, timed on three sides in one process:

    plain   the plain-Python reference modules   (bench/reference/vkref)
    Cython  the same files compiled by Cython    (vkref_cy, built by setup_reference.py)
    ours    the C++ modules                       (vaskor.*)

A table (one per module, in the bench_*.py files) gives a namespace builder,
called once per side with a `Side` whose `load("migration.soldane")` returns
that side's module, and its scenarios, whose statement and per-sample setup
are the same text on every side. The statement runs in a `timeit` loop (the
statement inlined, garbage collection off), the same number of times per
sample on each side; samples alternate between the sides, in a rotating order,
so that the machine's drift touches all three alike. The figure of a side is
the minimum (or, with --stat median, the median) of its samples.

With --control every column runs the same statement on the same namespace of
our modules: what the table then shows apart from 1.0 is the measurement's
own spread, the floor under which a ratio tells nothing.

Ratios are reference time / our time: above 1 means ours is faster.
"""

from __future__ import annotations

import argparse
import atexit
import gc
import importlib
import itertools
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import timeit
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable

HERE = Path(__file__).resolve().parent
SIDES = ("plain", "cython", "ours")
LABELS = {"plain": "plain", "cython": "Cython", "ours": "ours"}
PREFIXES = {"plain": "vkref", "cython": "vkref_cy", "ours": "vaskor"}


class Side:
    """One implementation: `load(path)` imports its module at that path under vaskor."""

    def __init__(self, key: str):
        self.key = key
        self.prefix = PREFIXES[key]

    def load(self, path: str):
        return importlib.import_module(f"{self.prefix}.{path}")

    def __repr__(self) -> str:
        return f"<Side {self.key}>"


@dataclass
class Scenario:
    name: str
    stmt: str
    setup: str = "pass"          # run before every sample, outside the timing
    number: int | None = None    # statements per sample; calibrated when None
    repeat: int | None = None    # samples per side; the run's default when None
    # Run in a fresh interpreter per sample, on a namespace holding only `side`:
    # the setup, then the statement once, timed there (an import, say).
    fresh: bool = False


@dataclass
class Table:
    title: str
    env: Callable[[Side], dict[str, Any]]  # namespace of one side
    scenarios: list[Scenario]
    close: Callable[[], None] | None = None  # called once the table is done
    _envs: dict[str, dict[str, Any]] = field(default_factory=dict, repr=False)
    control = False  # every side is our side (set for the whole run by --control)

    def namespace(self, side: str) -> dict[str, Any]:
        if Table.control:
            side = "ours"
        if side not in self._envs:
            self._envs[side] = self.env(Side(side))
        return self._envs[side]

    def finish(self) -> None:
        self._envs.clear()
        if self.close:
            self.close()


@dataclass
class Result:
    table: str
    name: str
    per_call: dict[str, float]  # seconds, by side

    def ratio(self, ref: str) -> float:
        return self.per_call[ref] / self.per_call["ours"]


# ---------------------------------------------------------------- setup

# Scratch trees live in memory where the machine has it, so that file-system
# scenarios time the modules' work rather than the disk.
SCRATCH_ROOT = "/dev/shm" if Path("/dev/shm").is_dir() else None
_scratch: dict[str, Path] = {}


def scratch(name: str, fill: Callable[[Path], None] | None = None) -> Path:
    """The run's directory `name`: made on first use and given to `fill` then, shared by the
    sides and by every later call, removed when the run ends."""
    if name not in _scratch:
        path = Path(tempfile.mkdtemp(prefix=f"vk-bench-{name}-", dir=SCRATCH_ROOT))
        atexit.register(shutil.rmtree, path, True)
        if fill is not None:
            fill(path)
        _scratch[name] = path
    return _scratch[name]



def prepare_imports() -> None:
    """Make `vkref` and `vkref_cy` importable, building the compiled one when needed."""
    sys.path.insert(0, str(HERE))
    import setup_reference

    setup_reference.ensure()
    for side in SIDES[:2]:
        mod = importlib.import_module(PREFIXES[side])
        where = Path(mod.__file__).parent
        if side == "cython" and where.parent != setup_reference.BUILD:
            raise SystemExit(f"vkref_cy found at {where}, not in {setup_reference.BUILD}")


def pin_cpu(cpu: int | None) -> str:
    if not hasattr(os, "sched_setaffinity"):
        return "not pinned (no sched_setaffinity)"
    allowed = sorted(os.sched_getaffinity(0))
    chosen = allowed[-1] if cpu is None else cpu
    os.sched_setaffinity(0, {chosen})
    return f"pinned to CPU {chosen}"


# ---------------------------------------------------------------- timing


def _timers(table: Table, sc: Scenario) -> dict[str, timeit.Timer]:
    return {s: timeit.Timer(sc.stmt, sc.setup, globals=table.namespace(s)) for s in SIDES}


def _calibrate(timers: dict[str, timeit.Timer], target: float) -> int:
    """Statements per sample so that the slowest side's sample lasts about `target` seconds."""
    number = 1
    while True:
        slowest = max(t.timeit(number) for t in timers.values())
        if slowest >= target / 5 or number >= 10**7:
            break
        number *= 10
    return max(1, int(number * target / max(slowest, 1e-9)))


def fresh_start(sc: Scenario, side: str) -> tuple[Any, dict[str, Any]]:
    """In this (fresh) interpreter: the scenario's setup run on a namespace holding only `side`;
    its statement compiled, and that namespace."""
    namespace = {"side": Side(side)}
    exec(sc.setup, namespace)
    return compile(sc.stmt, "<fresh>", "exec"), namespace


def fresh_run(sc: Scenario, side: str) -> float:
    """In this (fresh) interpreter: the scenario's setup, then its statement once; its seconds."""
    code, namespace = fresh_start(sc, side)
    started = time.perf_counter()
    exec(code, namespace)
    return time.perf_counter() - started


def fresh_sample(script: str, table: Table, sc: Scenario, side: str) -> float:
    if Table.control:
        side = "ours"
    out = subprocess.run([sys.executable, script, "--fresh", side, "--exact", f"{table.title}: {sc.name}"],
                         check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def run_fresh_scenario(script: str, table: Table, sc: Scenario, repeat: int, stat: str) -> Result:
    fresh_sample(script, table, sc, "ours")  # warm the file caches (and fail early on a broken scenario)
    samples: dict[str, list[float]] = {s: [] for s in SIDES}
    for r in range(sc.repeat or repeat):
        order = SIDES[r % 3:] + SIDES[:r % 3]
        for s in order:
            samples[s].append(fresh_sample(script, table, sc, s))
    pick = min if stat == "min" else statistics.median
    return Result(table.title, sc.name, {s: pick(v) for s, v in samples.items()})


def run_scenario(table: Table, sc: Scenario, repeat: int, target: float, stat: str) -> Result:
    timers = _timers(table, sc)
    for t in timers.values():  # warm up (and fail early on a broken scenario)
        t.timeit(1)
    number = sc.number or _calibrate(timers, target)
    samples: dict[str, list[float]] = {s: [] for s in SIDES}
    for r in range(sc.repeat or repeat):
        order = SIDES[r % 3:] + SIDES[:r % 3]
        for s in order:
            samples[s].append(timers[s].timeit(number) / number)
    pick = min if stat == "min" else statistics.median
    return Result(table.title, sc.name, {s: pick(v) for s, v in samples.items()})


# ---------------------------------------------------------------- printing


def fmt_time(seconds: float) -> str:
    for unit, scale in (("ns", 1e9), ("us", 1e6), ("ms", 1e3)):
        value = seconds * scale
        if value < 10_000:
            return f"{value:8.1f} {unit}" if value < 1000 else f"{value:8.0f} {unit}"
    return f"{seconds:8.2f} s "


NAME_WIDTH = 66


def header() -> str:
    cols = "".join(f"{LABELS[s]:>12}" for s in SIDES)
    return f"{'scenario (time per call)':<{NAME_WIDTH}}{cols}{'vs plain':>10}{'vs Cython':>11}"


def row(res: Result) -> str:
    name = res.name if len(res.name) <= NAME_WIDTH - 2 else res.name[: NAME_WIDTH - 5] + "..."
    times = "".join(f"{fmt_time(res.per_call[s]):>12}" for s in SIDES)
    return f"  {name:<{NAME_WIDTH - 2}}{times}{res.ratio('plain'):10.2f}{res.ratio('cython'):11.2f}"


def geomean(values: list[float]) -> float:
    return math.exp(sum(math.log(v) for v in values) / len(values))


def summary(results: list[Result]) -> str:
    lines = []
    groups = [("all scenarios", results),
              ("paths that return", [r for r in results if not r.name.startswith("fails:")]),
              ("failing paths", [r for r in results if r.name.startswith("fails:")])]
    for ref, label in (("plain", "plain Python"), ("cython", "Cython-compiled reference")):
        lines.append(f"ours vs {label}:")
        for group, members in groups:
            if not members:
                continue
            ratios = [r.ratio(ref) for r in members]
            below = sum(1 for v in ratios if v < 1.0)
            worst = min(members, key=lambda r: r.ratio(ref))
            lines.append(
                f"  {group:<18} geometric mean {geomean(ratios):5.2f}x over {len(ratios):3} scenarios "
                f"(min {min(ratios):.2f}, max {max(ratios):.2f}; {below} below 1.0; worst: {worst.name})"
            )
    return "\n".join(lines)


# ---------------------------------------------------------------- instruction counts


def loop_counts(table: Table, sc: Scenario, side: str, number: int) -> None:
    """Run the scenario's statement `number` times, then `2 * number` times, each
    inside sys.call_tracing, so that callgrind (started with
    --collect-atstart=no --toggle-collect=_PyEval_CallTracing
    --dump-after=_PyEval_CallTracing) counts exactly those two loops.  A scenario
    of a fresh interpreter runs its statement once, after an empty first count."""
    if sc.fresh:
        code, namespace = fresh_start(sc, side)
        sys.call_tracing(lambda: None, ())
        sys.call_tracing(exec, (code, namespace))
        return
    timer = timeit.Timer(sc.stmt, sc.setup, globals=table.namespace(side))
    timer.timeit(min(number, 200))  # warm the interpreter's caches outside the counts
    gc.disable()
    for n in (number, 2 * number):
        sys.call_tracing(timer.inner, (itertools.repeat(None, n), time.perf_counter))


def _callgrind_costs(path: Path) -> tuple[int, dict[str, int]]:
    """Total and self cost by function ("object: function") of one callgrind dump
    (written with --compress-strings=no)."""
    text = path.read_text(errors="replace")
    m = re.search(r"^(?:summary|totals):\s*(\d+)", text, re.M)
    total = int(m.group(1)) if m else 0
    costs: dict[str, int] = {}
    ob = fn = "?"
    after_call = False
    for line in text.splitlines():
        if not line:
            continue
        head = line[0]
        if head.isdigit() or head in "+-*":
            parts = line.split()
            if after_call:
                after_call = False  # the inclusive cost of a call, not this function's own
            elif len(parts) > 1:
                costs[f"{ob}: {fn}"] = costs.get(f"{ob}: {fn}", 0) + int(parts[1])
        elif line.startswith("ob="):
            ob = Path(line[3:].strip()).name.split(".cpython")[0]
        elif line.startswith("fn="):
            fn = re.sub(r"'\d+$", "", line[3:].strip())
        elif line.startswith("calls="):
            after_call = True
    return total, costs


def callgrind(script: str, sc_name: str, number: int, sides=SIDES, keep: str | None = None, top: int = 0):
    """Instructions per call of one scenario on each side, counted by callgrind
    (the second counted loop minus the first), and, with `top`, the functions
    with the highest own cost per call."""
    counts, tops = {}, {}
    slug = re.sub(r"[^A-Za-z0-9]+", "_", sc_name).strip("_")[:60]
    for side in sides:
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(keep or tmp) / f"callgrind.{slug}.{side}.out"
            cmd = [
                "valgrind", "--tool=callgrind", "--collect-atstart=no", "--compress-strings=no", "--compress-pos=no",
                "--toggle-collect=_PyEval_CallTracing", "--dump-after=_PyEval_CallTracing",
                f"--callgrind-out-file={out}", sys.executable, script,
                "--loop", side, "--number", str(number), "--exact", sc_name,
            ]
            env = dict(os.environ, PYTHONHASHSEED="0")
            subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            dumps = [Path(f"{out}.1"), Path(f"{out}.2")]
            if not all(d.exists() for d in dumps):
                raise SystemExit(f"callgrind wrote no dumps for {side} of {sc_name!r}")
            (t1, c1), (t2, c2) = (_callgrind_costs(d) for d in dumps)
            counts[side] = (t2 - t1) / number
            per_fn = {k: (c2.get(k, 0) - c1.get(k, 0)) / number for k in c2}
            tops[side] = sorted(per_fn.items(), key=lambda kv: -kv[1])[:top]
    return counts, tops


# ---------------------------------------------------------------- command line


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("-k", "--filter", help="only scenarios whose 'table: name' matches this regular expression")
    p.add_argument("--exact", help="only the scenario of exactly this name (or 'table: name')")
    p.add_argument("--repeat", type=int, default=15, help="samples per side (default 15)")
    p.add_argument("--sample-ms", type=float, default=4.0, help="target length of one sample (default 4 ms)")
    p.add_argument("--stat", choices=("min", "median"), default="min")
    p.add_argument("--cpu", type=int, help="CPU to pin to (default: the last one allowed)")
    p.add_argument("--list", action="store_true", help="list the scenarios and exit")
    p.add_argument("--control", action="store_true",
                   help="every column runs our side's statement: the timings' own spread")
    p.add_argument("--callgrind", action="store_true",
                   help="instructions per call (valgrind) in place of timings; use with -k or --exact")
    p.add_argument("--number", type=int, default=2000, help="statements per counted loop (--callgrind)")
    p.add_argument("--keep", help="directory to keep the callgrind output files in (--callgrind)")
    p.add_argument("--top", type=int, default=0, help="with --callgrind: the N functions of highest own cost per call")
    p.add_argument("--loop", choices=SIDES, help=argparse.SUPPRESS)
    p.add_argument("--fresh", choices=SIDES, help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    if args.control and (args.callgrind or args.loop):
        p.error("--control times the sides; instruction counts do not scatter")
    return args


def selected(tables: list[Table], args) -> list[tuple[Table, Scenario]]:
    pattern = re.compile(args.filter) if args.filter else None
    chosen = []
    for table in tables:
        for sc in table.scenarios:
            if args.exact is not None and args.exact not in (sc.name, f"{table.title}: {sc.name}"):
                continue
            if pattern and not pattern.search(f"{table.title}: {sc.name}"):
                continue
            chosen.append((table, sc))
    return chosen


def main(tables: list[Table], script: str, argv=None) -> list[Result]:
    args = parse_args(argv)
    prepare_imports()
    chosen = selected(tables, args)

    if args.loop:  # child of --callgrind
        for table, sc in chosen:
            loop_counts(table, sc, args.loop, args.number)
        return []

    if args.fresh:  # child timing a scenario of a fresh interpreter
        for table, sc in chosen:
            print(fresh_run(sc, args.fresh))
        return []

    if args.list:
        for table, sc in chosen:
            print(f"{table.title}: {sc.name}")
        return []

    if args.callgrind:
        print(f"{'scenario (instructions per call)':<{NAME_WIDTH}}"
              + "".join(f"{LABELS[s]:>12}" for s in SIDES) + f"{'vs plain':>10}{'vs Cython':>11}")
        for table, sc in chosen:
            number = 1 if sc.fresh else args.number
            c, tops = callgrind(script, f"{table.title}: {sc.name}", number, keep=args.keep, top=args.top)
            print(f"  {sc.name[:NAME_WIDTH - 2]:<{NAME_WIDTH - 2}}"
                  + "".join(f"{c[s]:12.0f}" for s in SIDES)
                  + f"{c['plain'] / c['ours']:10.2f}{c['cython'] / c['ours']:11.2f}", flush=True)
            for side in SIDES if args.top else ():
                print(f"    {LABELS[side]}, own instructions per call by function:")
                for name, cost in tops[side]:
                    print(f"      {cost:9.1f}  {name[:150]}")
        return []

    Table.control = args.control
    print(f"Python {sys.version.split()[0]}, {pin_cpu(args.cpu)}, {args.repeat} alternating samples per side "
          f"of ~{args.sample_ms:g} ms, figure = {args.stat}")
    if args.control:
        print("control run: every column is our side, on the same namespace")
    print(header())
    results: list[Result] = []
    current = None
    for table, sc in chosen:
        if table is not current:
            if current is not None:
                current.finish()
            current = table
            print(table.title, flush=True)
        if sc.fresh:
            res = run_fresh_scenario(script, table, sc, args.repeat, args.stat)
        else:
            res = run_scenario(table, sc, args.repeat, args.sample_ms / 1000, args.stat)
        results.append(res)
        print(row(res), flush=True)
    if current is not None:
        current.finish()
    if results:
        print()
        print(summary(results))
    return results
