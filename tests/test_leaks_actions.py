"""Every path of every cloud action, failing ones included, run many times,
leaves the interpreter's allocated blocks flat."""

import importlib

import pytest

from leakcheck import assert_flat, swallow
from test_actions import ROWS, reference, sentinels


def transport(row, response, **overrides):
    """The action over an in-process transport answering ``response``."""
    cls = getattr(importlib.import_module(f"vaskor.cloud.services.actions.{row.module}"), row.cls)

    def _credentials_data(self):
        return b"\x00credentials"

    def execute_transaction(self, command, payload):
        return response

    members = {"_credentials_data": _credentials_data, "execute_transaction": execute_transaction} | overrides
    return type(f"InProcess{row.cls}", (cls,), members)().action


def refuse(error, text):
    def raising(self, *args):
        raise error(text)

    return raising


GOOD = {"details": {"details": {"env_name": "prod"}, "other": 1}, "response": {"status": "ok", "env_name": "prod"},
        "dict": {"details": {"host": "h"}}, "ack": {"status": "ok"}}
# A response that the result step refuses, with the error it raises.
BAD = {"details": [({"other": 1}, KeyError), ({"details": None}, TypeError)],
       "response": [(None, TypeError), (3, TypeError)],
       "dict": [({"details": []}, TypeError), ({}, KeyError)],
       "ack": []}


def paths(row):
    args, kwargs = sentinels(row, False)
    full_args, full_kwargs = sentinels(row, True)
    good = transport(row, GOOD[row.kind])
    params = [name for name in reference(row).parameters if name != "self"]
    checked = [name for name, p in reference(row).parameters.items() if p.annotation in ("str", "bytes")]
    yield "minimal", lambda: good(*args, **kwargs)
    yield "full", lambda: good(*full_args, **full_kwargs)
    yield "too_many", swallow(lambda: good(*full_args, *range(6), **full_kwargs), TypeError)
    yield "unexpected_keyword", swallow(lambda: good(*args, colour=1, **kwargs), TypeError)
    if checked:
        bad_args = dict(zip(params, args)) | kwargs | {checked[0]: None}
        yield "exact_check", swallow(lambda: good(**bad_args), TypeError)
    if row.module != "skelmyr":
        no_credentials = transport(row, None, _credentials_data=refuse(RuntimeError, "no credentials"))
        yield "credentials_error", swallow(lambda: no_credentials(*args, **kwargs), RuntimeError)
        text_credentials = transport(row, None, _credentials_data=lambda self: "text")
        yield "encoding_error", swallow(lambda: text_credentials(*args, **kwargs), TypeError)
    failing = transport(row, None, execute_transaction=refuse(ConnectionError, "down"))
    yield "transport_error", swallow(lambda: failing(*args, **kwargs), ConnectionError)
    missing = transport(row, None, execute_transaction=property(refuse(AttributeError, "execute_transaction")))
    yield "no_transport", swallow(lambda: missing(*args, **kwargs), AttributeError)
    for i, (response, error) in enumerate(BAD[row.kind]):
        refused = transport(row, response)
        yield f"result_error_{i}", swallow(lambda refused=refused: refused(*args, **kwargs), error)


PATHS = [pytest.param(run, id=f"{row.module}-{name}") for row in ROWS for name, run in paths(row)]


@pytest.mark.parametrize("run", PATHS)
def test_path_does_not_leak(run):
    assert_flat(run, runs=20_000)
