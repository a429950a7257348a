"""Every path of every cloud action, failing ones included, over an in-process transport."""

import importlib

from paths import FAKES, FakeModel, Row, ROWS
from test_actions import ROWS as ACTIONS
from test_actions import reference, sentinels

RUNS = 20_000


def transport(action, response, **overrides):
    """The action over an in-process transport answering ``response``."""
    cls = getattr(importlib.import_module(f"vaskor.cloud.services.actions.{action.module}"), action.cls)

    def _credentials_data(self):
        return b"\x00credentials"

    def execute_transaction(self, command, payload):
        return response

    members = {"_credentials_data": _credentials_data, "execute_transaction": execute_transaction} | overrides
    return type(f"InProcess{action.cls}", (cls,), members)().action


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


def paths(action):
    """(name, error expected or None, maker of the call) of every path of the action.  The call is
    made anew in the world it runs in (whose response model may then be a fake)."""
    args, kwargs = sentinels(action, False)
    full_args, full_kwargs = sentinels(action, True)
    params = [name for name in reference(action).parameters if name != "self"]
    checked = [name for name, p in reference(action).parameters.items() if p.annotation in ("str", "bytes")]

    def good(run):
        def make(w):
            call = transport(action, GOOD[action.kind])
            return lambda: run(call)

        return make

    yield "minimal", None, good(lambda call: call(*args, **kwargs))
    yield "full", None, good(lambda call: call(*full_args, **full_kwargs))
    yield "too_many", TypeError, good(lambda call: call(*full_args, *range(6), **full_kwargs))
    yield "unexpected_keyword", TypeError, good(lambda call: call(*args, colour=1, **kwargs))
    if checked:
        bad_args = dict(zip(params, args)) | kwargs | {checked[0]: None}
        yield "exact_check", TypeError, good(lambda call: call(**bad_args))

    def over(response, error, **overrides):
        def make(w):
            call = transport(action, response, **overrides)
            return lambda: call(*args, **kwargs)

        return error, make

    if action.module != "skelmyr":
        yield "credentials_error", *over(None, RuntimeError, _credentials_data=refuse(RuntimeError, "no credentials"))
        yield "encoding_error", *over(None, TypeError, _credentials_data=lambda self: "text")
    yield "transport_error", *over(None, ConnectionError, execute_transaction=refuse(ConnectionError, "down"))
    yield "no_transport", *over(None, AttributeError,
                                execute_transaction=property(refuse(AttributeError, "execute_transaction")))
    for i, (response, error) in enumerate(BAD[action.kind]):
        yield f"result_error_{i}", *over(response, error)


for action in ACTIONS:
    module = f"vaskor.cloud.services.actions.{action.module}"
    if action.model:
        FAKES[module] = {action.model: lambda w: FakeModel}
    for name, raises, make in paths(action):
        ROWS.append(Row(module, name, make, raises=raises, foreign=action.model is not None, runs=RUNS, scale=0.25))
