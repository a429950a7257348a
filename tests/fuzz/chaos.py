"""Hostile collaborators and the mischief they make.

Every hook of these objects (``__del__``, ``__hash__``, ``__eq__``, ``__len__``,
``__fspath__``, ``__bool__``, attribute reads, calls, iteration, ...) counts
itself on the running ``Script``.  The script, drawn by hypothesis as plain
integers, says what each hook answers and which mischief runs at which hook
count: rebinding, deleting or replacing the module's globals, renaming the
running function, calling it again from code run under other builtins,
walking every container the collector knows, raising, emptying the
arguments.  The same script always does the same thing, so an example can
be run twice and its outcomes compared.
"""

from __future__ import annotations

import gc
import sys

# The script of the running example; None between examples, so that a late
# finalizer does nothing.
ACTIVE = None


class Script:
    def __init__(self, answers, acts, world):
        self.answers = list(answers) or [0]
        self.acts = {}
        for count, act in acts:
            self.acts.setdefault(count, act)
        self.world = world
        self.hooks = 0
        self.turn = 0
        self.serial = 0
        self.depth = 0

    def answer(self, n):
        """The next scripted choice among n."""
        self.turn += 1
        return self.answers[self.turn % len(self.answers)] % n


def hook():
    script = ACTIVE
    if script is None:
        return
    script.hooks += 1
    walk_young_containers()
    act = script.acts.pop(script.hooks, None)
    if act is not None:
        script.world.perform(act)


def choose(n, default=0):
    script = ACTIVE
    return default if script is None else script.answer(n)


# ---------------------------------------------------------------- exceptions


class HostileMeta(type):
    """A metaclass whose instance and subclass checks are hooks that may raise."""

    def __instancecheck__(cls, instance):
        hook()
        pick = choose(3)
        if pick == 2:
            raise LookupError("instance check refused")
        return type.__instancecheck__(cls, instance) if pick == 0 else bool(pick)

    def __subclasscheck__(cls, subclass):
        hook()
        pick = choose(3)
        if pick == 2:
            raise LookupError("subclass check refused")
        return type.__subclasscheck__(cls, subclass) if pick == 0 else bool(pick)


class HostileError(Exception, metaclass=HostileMeta):
    pass


class HostileChild(HostileError):
    pass


class NotAnError(metaclass=HostileMeta):
    pass


def failure():
    """An exception to raise from a hook, chosen by the script."""
    return [ValueError("hook failed"), StopIteration("hook"), HostileChild("hook"), GeneratorExit()][choose(4)]


# ---------------------------------------------------------------- collaborators


class Chaos:
    """Answers every use with a scripted value; every use is a hook."""

    def __init__(self):
        script = ACTIVE
        n = 0
        if script is not None:
            script.serial += 1
            n = script.serial
        object.__setattr__(self, "_label", n)

    def __repr__(self):
        return f"<chaos {self._label}>"

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        hook()
        return produce()

    def __setattr__(self, name, value):
        hook()
        if choose(4) == 0:
            raise failure()

    def __call__(self, *args, **kwargs):
        hook()
        return produce()

    def __getitem__(self, key):
        hook()
        return produce()

    def __setitem__(self, key, value):
        hook()

    def __iter__(self):
        hook()
        if choose(6) == 0:
            raise failure()
        return iter([produce() for _ in range(choose(4))])

    def __len__(self):
        hook()
        pick = choose(5)
        if pick == 4:
            raise failure()
        return (0, 1, 3, -1)[pick]

    def __bool__(self):
        hook()
        pick = choose(5)
        if pick == 4:
            raise failure()
        return pick != 0

    def __hash__(self):
        hook()
        pick = choose(6)
        if pick == 5:
            raise failure()
        return pick

    def __eq__(self, other):
        hook()
        pick = choose(5)
        if pick == 4:
            raise failure()
        return (True, False, NotImplemented, produce())[pick]

    __ne__ = __lt__ = __eq__

    def __fspath__(self):
        hook()
        pick = choose(5)
        if pick == 4:
            raise failure()
        return ("chaos", b"chaos", 3, "chaos\ud800")[pick]

    def __truediv__(self, other):
        hook()
        return produce()

    __rtruediv__ = __truediv__

    def __index__(self):
        hook()
        pick = choose(5)
        if pick == 4:
            raise failure()
        return (0, 1, 7, -1)[pick]

    def __format__(self, spec):
        hook()
        pick = choose(4)
        if pick == 3:
            raise failure()
        return ("chaos", "x\ud800", "")[pick]

    __str__ = __format__

    def __del__(self):
        hook()


class HostileStr(str):
    """A text whose hash, comparisons and finalizer are hooks."""

    def __hash__(self):
        hook()
        if choose(8) == 7:
            raise failure()
        return str.__hash__(self)

    def __eq__(self, other):
        hook()
        pick = choose(6)
        if pick == 5:
            raise failure()
        return str.__eq__(self, other) if pick < 3 else pick == 3

    def __ne__(self, other):
        result = self.__eq__(other)
        return result if result is NotImplemented else not result

    def __bool__(self):
        hook()
        return str.__len__(self) > 0

    def __del__(self):
        hook()


class HostileDict(dict):
    """A mapping whose reads are hooks (so ``dict(x)`` goes through them)."""

    def keys(self):
        hook()
        return list(dict.keys(self))

    def __iter__(self):
        hook()
        return iter(list(dict.keys(self)))

    def __getitem__(self, key):
        hook()
        if choose(6) == 5:
            raise failure()
        return dict.__getitem__(self, key)

    def __len__(self):
        hook()
        return dict.__len__(self)

    def __del__(self):
        hook()


class HostileList(list):
    def __iter__(self):
        hook()
        return iter(list(list.__iter__(self)))

    def __len__(self):
        hook()
        return list.__len__(self)

    def __del__(self):
        hook()


# ---------------------------------------------------------------- values

# Texts for names: not valid UTF-8, non-ASCII, long, empty, with a NUL, hostile.
TEXTS = [
    lambda: "x\ud800",
    lambda: "\udcff",
    lambda: "é" * 3,
    lambda: "n" * 500,
    lambda: HostileStr("renamed"),
    lambda: "",
    lambda: "a\x00b",
    lambda: "plain",
]

# Every value an argument, an attribute, a global or a hook's answer can take.
# Module-specific values are added by the target table.
VALUES = [
    Chaos,
    Chaos,
    Chaos,
    lambda: None,
    lambda: True,
    lambda: False,
    lambda: 0,
    lambda: 1,
    lambda: -1.5,
    lambda: "",
    lambda: "A",
    lambda: "x\ud800",
    lambda: "é",
    lambda: HostileStr("class_name"),
    lambda: HostileStr("A"),
    lambda: b"A",
    lambda: {},
    lambda: {"name": "A"},
    lambda: {HostileStr("name"): Chaos()},
    lambda: HostileDict(name="A"),
    lambda: HostileDict(),
    lambda: [],
    lambda: [Chaos(), Chaos(), Chaos()],
    lambda: [Chaos(), Chaos()],
    lambda: HostileList([Chaos(), Chaos(), Chaos()]),
    lambda: (Chaos(), Chaos(), Chaos()),
    lambda: (),
    lambda: HostileError,
    lambda: HostileChild("value"),
    lambda: NotAnError,
    lambda: object(),
]


def produce():
    """A hook's answer: one of the values, or a raise."""
    pick = choose(len(VALUES) + 2)
    if pick >= len(VALUES):
        raise failure()
    return VALUES[pick]()


# ---------------------------------------------------------------- mischief


def walk_containers():
    """Collect, then read every item of every container the collector tracks:
    a container with an empty slot crashes here."""
    gc.collect()
    for obj in gc.get_objects():
        kind = type(obj)
        if kind is list or kind is tuple:
            for item in obj:
                pass
        elif kind is dict:
            for item in obj.values():
                pass


def walk_young_containers():
    """At every hook, read every item of the containers made during this run
    (the collector's youngest generation: the driver collects between runs).
    A list or tuple made with empty slots and visible while host code runs
    crashes here, at the hook that sees it."""
    for obj in gc.get_objects(generation=0):
        kind = type(obj)
        if kind is list or kind is tuple:
            for item in obj:
                pass


def quiet_unraisable(unraisable):
    """Errors raised in finalizers are expected here; they are counted, not printed."""
    quiet_unraisable.count += 1


quiet_unraisable.count = 0


def install():
    sys.unraisablehook = quiet_unraisable
