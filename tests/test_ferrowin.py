"""ClassVersionsMixin: registration of the framework's internal classes."""

import importlib
import inspect
import sys

import pytest

from vaskor.mixins import ferrowin
from vaskor.mixins.ferrowin import ClassVersionsMixin
from vaskor_data.connections.historical import schema_version_manager
from vaskor_data.connections.historical.schema_version_manager import HistoricalSchemaVersionManager

INTERNAL = ["Object", "Transaction", "Metadata", "Reference", "Migration"]


class Boom(Exception):
    pass


@pytest.fixture
def managers(monkeypatch):
    """Recording managers, rebound in the module; `fail_at` makes one registration fail."""
    log = []

    class Manager:
        fail_at = None
        fail_init = False

        def __init__(self, *args, **kwargs):
            log.append(("new", self, args, kwargs))
            if Manager.fail_init:
                raise Boom("init")

        def register_last_version(self, *args, **kwargs):
            if args and args[0] == Manager.fail_at:
                raise Boom(args[0])
            log.append(("register", self, args, kwargs))
            return "ignored"

    monkeypatch.setattr(ferrowin, "HistoricalSchemaVersionManager", Manager)
    Manager.log = log
    return Manager


def test_five_registrations_on_one_new_manager(managers):
    assert ClassVersionsMixin.register_internal_classes() is None
    (new, manager, args, kwargs), *registrations = managers.log
    assert (new, args, kwargs) == ("new", (), {})
    assert registrations == [("register", manager, (name, ""), {}) for name in INTERNAL]
    assert all(type(args[1]) is str for _, _, args, _ in registrations)


def test_every_call_registers_again(managers):
    ClassVersionsMixin.register_internal_classes()
    ClassVersionsMixin().register_internal_classes()
    news = [entry[1] for entry in managers.log if entry[0] == "new"]
    assert len(news) == 2 and news[0] is not news[1]
    assert [entry[2][0] for entry in managers.log if entry[0] == "register"] == INTERNAL * 2


@pytest.mark.parametrize("fail_at, registered", [(None, []), ("Object", []), ("Metadata", INTERNAL[:2])])
def test_a_failure_stops_where_it_happens(managers, fail_at, registered):
    managers.fail_init = fail_at is None
    managers.fail_at = fail_at
    with pytest.raises(Boom) as info:
        ClassVersionsMixin.register_internal_classes()
    assert str(info.value) == (fail_at or "init")
    assert [entry[2][0] for entry in managers.log if entry[0] == "register"] == registered


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ClassVersionsMixin.register_internal_classes(1), "register_internal_classes() takes no arguments (1 given)"),
        (lambda: ClassVersionsMixin().register_internal_classes(1, 2),
         "register_internal_classes() takes no arguments (2 given)"),
        (lambda: ClassVersionsMixin.register_internal_classes(name="Object"),
         "register_internal_classes() takes no keyword arguments"),
    ],
)
def test_arguments_are_refused(managers, call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert managers.log == []


def test_class_surface():
    assert [n for n in vars(ferrowin) if not n.startswith("__")] == [
        "HistoricalSchemaVersionManager", "ClassVersionsMixin"]
    assert ClassVersionsMixin.__bases__ == (object,)
    assert ClassVersionsMixin.__doc__ == "Mixin class to manage class versions and related table schemas."
    assert [n for n in vars(ClassVersionsMixin) if not n.startswith("__")] == ["register_internal_classes"]
    method = vars(ClassVersionsMixin)["register_internal_classes"]
    assert isinstance(method, staticmethod)
    function = ClassVersionsMixin.register_internal_classes
    assert function.__doc__ is None and function.__annotations__ == {"return": "None"}
    assert str(inspect.signature(function)) == "() -> 'None'"
    assert function.__code__.co_varnames == ("schema_version_manager", "internal_class")
    assert function.__qualname__ == "ClassVersionsMixin.register_internal_classes"


def test_with_the_host_manager(monkeypatch):
    monkeypatch.setattr(HistoricalSchemaVersionManager, "_last_versions", {})
    ClassVersionsMixin.register_internal_classes()
    assert {name: HistoricalSchemaVersionManager().get_last_version(name) for name in INTERNAL} == dict.fromkeys(
        INTERNAL, "")


def test_missing_name_fails_the_import(monkeypatch):
    monkeypatch.delattr(schema_version_manager, "HistoricalSchemaVersionManager")
    monkeypatch.delitem(sys.modules, "vaskor.mixins.ferrowin")
    with pytest.raises(ImportError) as info:
        importlib.import_module("vaskor.mixins.ferrowin")
    assert str(info.value) == "cannot import name HistoricalSchemaVersionManager"
