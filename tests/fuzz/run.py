"""Fuzz driver: one interpreter, one process.

    python -m fuzz.run [--seconds S] [--examples N] [--seed N] [--target SUBSTRING]
                       [--last-input FILE]

(run from the tests directory).  Every method of the table's modules is
called, in rounds, with hypothesis-drawn plans: the receiver, positional and
keyword arguments (unknown, repeated, non-ASCII, surrogate and hostile
names), odd function attributes set before the call, module globals rebound
to hostile collaborators, the mischief their hooks make, and, for a
generator, a sequence of next/send/throw/close.  Each plan runs twice; the
two outcomes must be equal, and no outcome may be a SystemError (a fault of
the extension, not of the caller).  A crash kills the process: the plan being
run is in the last-input file, which the supervisor prints.

Exit status 0 when every property held, 1 otherwise.
"""

from __future__ import annotations

import argparse
import builtins
import faulthandler
import gc
import importlib
import inspect
import os
import re
import sys
import tempfile
import time
import warnings
from collections import Counter, defaultdict
from pathlib import Path

ADDRESS = re.compile(r"0x[0-9a-fA-F]+")
SCRATCH = None  # the run's scratch directory (also the application root and the working directory)


def throw_args(i, value):
    from fuzz.chaos import HostileChild, HostileError, NotAnError

    variants = [
        lambda: (HostileError,),
        lambda: (HostileError, HostileChild("v")),
        lambda: (HostileError, ValueError("v")),
        lambda: (HostileError, ("a", "b")),
        lambda: (HostileError, "text"),
        lambda: (HostileChild("instance"),),
        lambda: (HostileChild("instance"), "extra"),
        lambda: (ValueError, HostileChild("v")),
        lambda: ("not an exception",),
        lambda: (StopIteration,),
        lambda: (GeneratorExit,),
        lambda: (HostileError, None, "not a traceback"),
        lambda: (HostileChild, HostileChild("v"), None),
        lambda: (NotAnError,),
        lambda: (KeyboardInterrupt,),
        lambda: (HostileError, value),
    ]
    return variants[i % len(variants)]()


class Target:
    """One function object of a module, reached through its class."""

    def __init__(self, row, module, cls, name, kind, fn):
        self.row, self.module, self.cls, self.name, self.kind, self.fn = row, module, cls, name, kind, fn
        self.label = f"{module.__name__}:{cls.__qualname__}.{name}"
        code = fn.__code__
        self.generator = bool(code.co_flags & inspect.CO_GENERATOR)
        self.params = list(code.co_varnames[: code.co_argcount + code.co_kwonlyargcount])
        self.global_names = sorted(k for k in vars(module) if not k.startswith("__")) + ["__builtins__", "__name__"]
        self.class_names = sorted({k for klass in cls.__mro__[:-1] for k in vars(klass) if not k.startswith("__")})

    def strategy(self):
        from hypothesis import strategies as st

        small = st.integers(0, 255)
        n = len(self.params)
        return st.fixed_dictionaries(
            {
                "receiver": st.integers(0, 9),
                "self_attrs": st.lists(small, max_size=5),
                "class_attrs": st.lists(st.tuples(small, small), max_size=3),
                "shape": st.integers(0, 3),
                "npos": st.integers(0, n + 1),
                "pos": st.lists(small, min_size=n + 1, max_size=n + 1),
                "kw": st.lists(st.tuples(small, small), max_size=4),
                "all_globals": st.booleans(),
                "globals": st.lists(st.tuples(small, small), max_size=4),
                "fn_attrs": st.lists(st.tuples(small, small), max_size=2),
                "answers": st.lists(small, min_size=1, max_size=24),
                # the hook count at which each act runs: mostly early, sometimes deep into the call
                "acts": st.lists(st.tuples(st.integers(1, 8) | st.integers(1, 80),
                                           st.tuples(st.integers(0, 11), small, small)), max_size=4),
                "gen": st.lists(st.tuples(st.integers(0, 4), small), min_size=int(self.generator), max_size=8),
            }
        )


def runtime_type(name):
    """The runtime's function or generator type, shared by every module."""
    runtime = next(m for n, m in sys.modules.items() if n.startswith("_vaskor_runtime_"))
    return getattr(runtime, name)


def find_targets(rows):
    modules = [(row, importlib.import_module(row.module)) for row in rows]
    function_type = runtime_type("function")
    found = []
    for row, module in modules:
        for cls in list(vars(module).values()):
            if not isinstance(cls, type) or cls.__module__ != module.__name__:
                continue
            for name, member in list(vars(cls).items()):
                kind, fn = "method", member
                if isinstance(member, staticmethod):
                    kind, fn = "static", member.__func__
                elif isinstance(member, classmethod):
                    kind, fn = "class", member.__func__
                elif isinstance(member, property):
                    kind, fn = "property", member.fget
                if type(fn) is function_type:
                    found.append(Target(row, module, cls, name, kind, fn))
    return found


class Stats:
    def __init__(self):
        self.inputs = 0
        self.calls = 0
        self.hooks = 0
        self.acts = 0
        self.outcomes = Counter()
        self.per_target = Counter()
        self.detail = defaultdict(Counter)
        self.generator_ops = 0


def describe(exc):
    from fuzz import chaos

    saved, chaos.ACTIVE = chaos.ACTIVE, None
    try:
        text = str(exc)
    except BaseException as e:  # an unprintable error is an outcome too
        text = f"<unprintable: {type(e).__name__}>"
    finally:
        chaos.ACTIVE = saved
    return ADDRESS.sub("0x?", text)


class World:
    """One run of one plan: builds the call from the plan, makes it, then
    puts back every module global, class attribute and function attribute,
    and the contents of the lists and dicts among the first two."""

    def __init__(self, target, plan, values, stats):
        self.target, self.plan, self.values, self.stats = target, plan, values, stats
        self.pos = self.kw = self.receiver = None
        self.depth = 0

    def value(self, i):
        return self.values[i % len(self.values)]()

    # ---- mischief, run from inside hooks

    def perform(self, act):
        from fuzz import chaos

        self.stats.acts += 1
        kind, a, b = act
        t = self.target
        d = vars(t.module)
        names = t.global_names
        if kind == 0:  # rebind a module global
            d[names[a % len(names)]] = self.value(b)
        elif kind == 1:  # delete one
            d.pop(names[a % len(names)], None)
        elif kind == 2:  # replace them all
            if a % 3 == 0:
                for name in list(d):
                    if not name.startswith("__"):
                        d[name] = chaos.Chaos()
            elif a % 3 == 1:
                saved = dict(d)
                d.clear()
                d.update(saved)
            else:
                d.clear()
        elif kind == 3:  # rename the running function
            t.fn.__name__ = chaos.TEXTS[a % len(chaos.TEXTS)]()
            if b % 2:
                t.fn.__qualname__ = chaos.TEXTS[b % len(chaos.TEXTS)]()
        elif kind == 4:  # call it again from code run under other builtins
            builtins = [{}, {"len": len}, {"str": bytes, "int": float, "float": str, "dict": list}][a % 3]
            self.again(lambda: exec("f(*a, **k)", {"__builtins__": builtins, "f": t.fn, "a": self.pos, "k": self.kw}))
        elif kind == 5:  # call it again
            self.again(lambda: t.fn(*self.pos, **self.kw))
        elif kind == 6:
            chaos.walk_containers()
        elif kind == 7:
            raise chaos.failure()
        elif kind == 8:  # empty the containers the call was given
            for v in list(self.pos or ()) + list((self.kw or {}).values()) + list(vars_of(self.receiver).values()):
                if isinstance(v, (list, dict)):
                    v.clear()
        elif kind == 9:
            vars_of(self.receiver).clear()
        elif kind == 10:  # rebind an attribute of the class
            names = t.class_names
            if names:
                setattr(t.cls, names[a % len(names)], self.value(b))
        else:
            self.set_fn_attr(a, b)

    def again(self, call):
        if self.pos is None or self.depth >= 2:
            return
        self.depth += 1
        self.stats.calls += 1
        try:
            call()
        except Exception:
            pass
        finally:
            self.depth -= 1

    def set_fn_attr(self, a, b):
        from fuzz import chaos

        attrs = ("__name__", "__qualname__", "__doc__", "__annotations__", "__module__", "__defaults__",
                 "__kwdefaults__", "__dict__", "marker", "__code__")
        attr = attrs[a % len(attrs)]
        if (a // len(attrs)) % 4 == 0:
            delattr(self.target.fn, attr)
        elif b % 2 == 0:
            setattr(self.target.fn, attr, chaos.TEXTS[(b // 2) % len(chaos.TEXTS)]())
        else:
            setattr(self.target.fn, attr, self.value(b // 2))

    # ---- the run

    def build(self):
        from fuzz import chaos

        t, plan = self.target, self.plan
        d = vars(t.module)
        if plan["all_globals"]:  # every global a hostile collaborator, the listed ones aside
            for name in list(d):
                if not name.startswith("__"):
                    d[name] = chaos.Chaos()
        for name_i, value_i in plan["globals"]:
            name = t.global_names[name_i % len(t.global_names)]
            d[name] = chaos.Chaos() if value_i % 2 else self.value(value_i // 2)
        receiver = None
        if t.kind != "static":
            receiver = self.make_receiver()
        values = [self.value(i) for i in plan["pos"]]
        pos = ([receiver] if t.kind != "static" else []) + values
        self.receiver = receiver
        n = len(t.params)
        kw = {}
        if plan["shape"] < 2:  # every parameter by position
            self.pos = pos[:n]
        elif plan["shape"] == 2:  # the receiver by position, the others by keyword
            first = 0 if t.kind == "static" else 1
            self.pos = pos[:first]
            for name, value in zip(t.params[first:], pos[first:n]):
                kw[name] = value
        else:  # any count, any names
            self.pos = pos[: plan["npos"]]
            names = t.params + ["zzz", "é", "\ud800"] + [chaos.HostileStr(p) for p in t.params]
            for name_i, value_i in plan["kw"]:
                kw[names[name_i % len(names)]] = self.value(value_i)
        self.kw = kw

    def make_receiver(self):
        from fuzz import chaos

        t, plan = self.target, self.plan
        # 0-4: an instance, 5: an instance of a hostile subclass, 6: the class,
        # 7: the hostile subclass, 8: a hostile object, 9: any value
        choice = max(plan["receiver"] - 4, 0)
        cls = t.cls
        if choice in (1, 3):
            overrides = {}
            for name_i, value_i in plan["class_attrs"]:
                if t.class_names:
                    overrides[t.class_names[name_i % len(t.class_names)]] = self.value(value_i)
            cls = type(cls)(cls.__name__, (cls,), overrides)
        if choice in (2, 3):
            return cls
        if choice == 4:
            return chaos.Chaos()
        if choice == 5:
            return self.value(plan["self_attrs"][0] if plan["self_attrs"] else 0)
        try:
            obj = object.__new__(cls)
        except TypeError:  # an abstract class
            return chaos.Chaos()
        attrs = t.row.receivers.get(t.cls.__name__, t.row.receivers.get("*", ()))
        for attr, value_i in zip(attrs, plan["self_attrs"]):
            object.__setattr__(obj, attr, self.value(value_i))
        return obj

    def attempt(self, thunk):
        self.stats.calls += 1
        try:
            result = thunk()
        except BaseException as e:  # every failure must be an exception; which one is the outcome
            return ("raise", type(e).__name__, describe(e)), None
        return ("ok", type(result).__name__), result

    def run(self):
        from fuzz import chaos

        t, plan = self.target, self.plan
        fn = t.fn
        if t.row.reset:
            t.row.reset(SCRATCH)
        module_dict = vars(t.module)
        saved_globals = dict(module_dict)
        saved_classes = {klass: dict(vars(klass)) for klass in t.cls.__mro__[:-1]}
        # an act may empty a list or dict the class or module holds (the class
        # can be the receiver), so their contents are put back too
        saved_contents = held_contents(list(saved_globals.values())
                                       + [v for saved in saved_classes.values() for v in saved.values()])
        saved_fn = {a: getattr(fn, a) for a in ("__name__", "__qualname__", "__doc__", "__annotations__", "__module__")}
        saved_fn_dict = dict(fn.__dict__)
        script = chaos.Script(plan["answers"], plan["acts"], self)
        outcomes = []
        result = None
        chaos.ACTIVE = script
        try:
            for a, b in plan["fn_attrs"]:
                outcomes.append(self.attempt(lambda: self.set_fn_attr(a, b))[0])
            outcome, _ = self.attempt(self.build)
            if outcome[0] == "raise":
                outcomes.append(("build",) + outcome)
            else:
                outcome, result = self.attempt(lambda: fn(*self.pos, **self.kw))
                outcomes.append(outcome)
                if type(result) is runtime_type("generator"):
                    for op, arg in plan["gen"]:
                        self.stats.generator_ops += 1
                        outcomes.append(self.attempt(lambda: self.drive(result, op, arg))[0])
        finally:
            chaos.ACTIVE = None
            self.stats.hooks += script.hooks
            result = self.pos = self.kw = self.receiver = None
            module_dict.clear()
            module_dict.update(saved_globals)
            for klass, saved in saved_classes.items():
                current = vars(klass)
                for name in [n for n in current if n not in saved]:
                    delattr(klass, name)
                for name, value in saved.items():
                    if current.get(name, saved) is not value:
                        setattr(klass, name, value)
            for holder, contents in saved_contents:
                if type(holder) is dict:
                    holder.clear()
                    holder.update(contents)
                else:
                    holder[:] = contents
            for attr, value in saved_fn.items():
                setattr(fn, attr, value)
            fn.__dict__ = saved_fn_dict
            if t.row.reset:
                t.row.reset(SCRATCH)
            gc.collect()
        for o in outcomes:
            self.stats.outcomes[o[:2] if o[0] != "build" else o[:3]] += 1
        call = next((o for o in outcomes if o[0] != "build"), outcomes[-1] if outcomes else ("none",))
        self.stats.detail[t.label][call[1] if call[0] == "raise" else call[0]] += 1
        return tuple(outcomes)

    def drive(self, gen, op, arg):
        if op == 0:
            return next(gen)
        if op == 1:
            return gen.send(None)
        if op == 2:
            return gen.send(self.value(arg))
        if op == 3:
            return gen.throw(*throw_args(arg, self.value(arg)))
        return gen.close()


def held_contents(values):
    """(container, copy of its contents) for each plain list and dict among values, once each."""
    held = {}
    for v in values:
        if v is vars(builtins):  # a module's __builtins__: no act empties it
            continue
        if type(v) is dict:
            held[id(v)] = (v, dict(v))
        elif type(v) is list:
            held[id(v)] = (v, list(v))
    return list(held.values())


def vars_of(obj):
    try:
        return vars(obj)
    except TypeError:
        return {}


def fuzz_target(target, examples, seed, values, stats, last_input):
    from hypothesis import HealthCheck, Phase, Verbosity, given, settings
    from hypothesis import seed as seeded

    @seeded(seed)
    @settings(max_examples=examples, database=None, deadline=None, verbosity=Verbosity.quiet,
              suppress_health_check=list(HealthCheck), phases=[Phase.generate, Phase.shrink])
    @given(plan=target.strategy())
    def check(plan):
        if last_input:
            last_input.seek(0)
            last_input.truncate()
            last_input.write(f"target {target.label}\nseed {seed}\nplan {plan!r}\n")
            last_input.flush()
        stats.inputs += 1
        stats.per_target[target.label] += 1
        first = World(target, plan, values, stats).run()
        second = World(target, plan, values, stats).run()
        assert first == second, f"two runs of one plan differ:\n  {first}\n  {second}"
        faults = [o for o in first if "SystemError" in o]
        assert not faults, f"a SystemError reached the caller: {faults}"

    check()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("VK_FUZZ_SECONDS", 20)))
    parser.add_argument("--examples", type=int, default=int(os.environ.get("VK_FUZZ_EXAMPLES", 20)))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("VK_FUZZ_SEED", 0)) or None)
    parser.add_argument("--target", default="")
    parser.add_argument("--last-input")
    parser.add_argument("--verbose", action="store_true", help="outcomes of each function")
    args = parser.parse_args(argv)
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")

    global SCRATCH
    tmp = SCRATCH = Path(tempfile.mkdtemp(prefix="vk-fuzz-"))
    os.environ["VASKOR_APP_PATH"] = str(tmp)
    for name in [n for n in os.environ if n.startswith("VASKOR_CLOUD_")]:
        del os.environ[name]  # no cloud service: an action's real transport fails at once
    os.chdir(tmp)
    faulthandler.enable()
    warnings.simplefilter("ignore")

    from fuzz import chaos
    from fuzz.targets import ROWS

    chaos.install()
    targets = [t for t in find_targets(ROWS) if args.target in t.label]
    values = {}
    for t in targets:
        if t.row.module not in values:
            extra = t.row.values(tmp) if t.row.values else []
            values[t.row.module] = chaos.VALUES + extra
    last_input = open(args.last_input, "w") if args.last_input else None

    debug = hasattr(sys, "gettotalrefcount")
    print(f"fuzz: {sys.implementation.name} {sys.version.split()[0]}{' (debug build)' if debug else ''}, "
          f"seed {seed}, {len(targets)} functions of {len({t.module for t in targets})} modules, "
          f"{args.examples} plans per function per round, budget {args.seconds:.0f} s", flush=True)
    gc.collect()
    gc.freeze()
    gc.disable()
    stats = Stats()
    failures = []
    start = time.monotonic()
    rounds = 0
    while True:
        for i, t in enumerate(targets):
            if rounds and time.monotonic() - start >= args.seconds:
                break
            try:
                # a generator's surface (send, throw, close) gets more plans
                examples = args.examples * (4 if t.generator else 1)
                fuzz_target(t, examples, seed + rounds * 1000 + i, values[t.row.module], stats, last_input)
            except Exception as e:
                failures.append((t.label, seed + rounds * 1000 + i, e))
        else:
            rounds += 1
            if time.monotonic() - start < args.seconds and not failures:
                continue
        break
    elapsed = time.monotonic() - start
    if last_input:
        last_input.seek(0)
        last_input.truncate()
        last_input.close()

    raised = Counter()
    for outcome, n in stats.outcomes.items():
        raised[outcome[1] if outcome[0] == "raise" else outcome[0]] += n
    print(f"fuzz: {rounds} full rounds, {stats.inputs} plans (each run twice), {stats.calls} calls "
          f"({stats.generator_ops} generator next/send/throw/close), {stats.hooks} hostile hooks, "
          f"{stats.acts} mischief acts, {quiet_count()} errors in finalizers, in {elapsed:.1f} s")
    print("fuzz: outcomes: " + ", ".join(f"{k} {v}" for k, v in raised.most_common(12)))
    if args.verbose:
        for label, counts in stats.detail.items():
            print(f"  {label}: " + ", ".join(f"{k} {v}" for k, v in counts.most_common(6)))
    for label, s, e in failures:
        notes = "\n".join(getattr(e, "__notes__", ()))
        print(f"fuzz: FAILED {label} (seed {s}; rerun: python -m fuzz.run --seed {s} --target '{label}' "
              f"--seconds 0 --examples {args.examples}):\n{type(e).__name__}: {e}\n{notes}", flush=True)
    return 1 if failures else 0


def quiet_count():
    from fuzz import chaos

    return chaos.quiet_unraisable.count


if __name__ == "__main__":
    sys.exit(main())
