"""The twenty cloud actions: module shape, binding, payloads and result kinds.

Each action runs against a recorded transport: a subclass whose
``_credentials_data`` and ``execute_transaction`` log what they are asked,
and a ``base64`` module global that logs the encoding, so the log shows the
order of the outward steps.
"""

import base64
import importlib
import inspect
import types
from dataclasses import dataclass, field

import pytest

from vaskor.cloud.models import base as models
from vaskor.cloud.services.actions.base import CloudActionBase

S = "str"
OPT = "str | None"


@dataclass
class Row:
    module: str
    cls: str
    command: str
    kind: str  # "details" (model of response["details"]), "response" (model of response), "dict", "ack"
    model: str | None
    signature: str
    keys: str  # payload keys after "data", in order
    locals: str
    doc: str
    summary: str
    errors: list = field(default_factory=list)  # (args, kwargs, TypeError text)

    @property
    def id(self):
        return self.module

    @property
    def imports(self):
        if self.kind == "dict":
            return ["Any"]
        return [self.model] if self.model else []


def doc(summary, more=None):
    return summary if more is None else f"{summary}\n\n    {more}\n    "


ROWS = [
    Row("vintaro", "ListSecretsAction", "ListSecrets", "details", "ListSecretsDetails",
        "(self, env_name: 'str', application_uuid: 'str | None' = None, application_name: 'str | None' = None, *, "
        "with_values: 'bool' = False) -> 'ListSecretsDetails'",
        "env_name application_uuid application_name with_values", "encrypted_data response_data",
        doc("Class to handle the listing of secrets.",
            "This class provides functionality to list secrets for a given environment and application."),
        "Executes the action to list secrets with the given parameters.",
        [((), {}, "action() takes at least 2 positional arguments (1 given)"),
         (("e", "u", "n", False), {}, "action() takes at most 4 positional arguments (5 given)"),
         (("e",), {"env_name": "x"}, "action() got multiple values for keyword argument 'env_name'"),
         (("e",), {"colour": 1}, "action() got an unexpected keyword argument 'colour'")]),
    Row("holbrin", "AddSecretAction", "CreateSecret", "ack", None,
        "(self, secret_name: 'str', secret_value: 'str', env_name: 'str', application_uuid: 'str | None' = None, "
        "application_name: 'str | None' = None) -> 'bool'",
        "secret_name secret_value env_name application_uuid application_name", "encrypted_data",
        doc("Action class for adding a secret to an application."),
        "Executes the action to add a secret to an application.",
        [(("n", "v"), {}, "action() takes at least 4 positional arguments (3 given)"),
         (("n", "v", "e", "u", "a", "x"), {}, "action() takes at most 6 positional arguments (7 given)")]),
    Row("perquell", "DeleteSecretAction", "DeleteSecret", "ack", None,
        "(self, secret_name: 'str', env_name: 'str', application_uuid: 'str | None' = None, "
        "application_name: 'str | None' = None) -> 'bool'",
        "env_name secret_name application_uuid application_name", "encrypted_data",
        doc("Class to handle the deletion of a secret.",
            "This class provides functionality to remove a specified secret for a given environment and application."),
        "Executes the secret deletion action with the given parameters.",
        [(("n",), {}, "action() takes at least 3 positional arguments (2 given)"),
         (("n", "e", "u", "a", "x"), {}, "action() takes at most 5 positional arguments (6 given)")]),
    Row("molquist", "CreateEnvAction", "EnvCreate", "response", "CreateEnvResponse",
        "(self, *, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'CreateEnvResponse'",
        "env_name application_uuid application_name", "encrypted_data response_data",
        doc("Class to handle the creation of an environment action."),
        "Executes the environment creation action with the given parameters.",
        [(("e",), {}, "action() takes exactly 1 positional argument (2 given)"),
         ((), {}, "action() needs keyword-only argument env_name"),
         ((), {"application_name": "a"}, "action() needs keyword-only argument env_name")]),
    Row("grisanto", "DeleteEnvAction", "EnvDelete", "response", "CreateEnvResponse",
        "(self, *, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'CreateEnvResponse'",
        "env_name application_uuid application_name", "encrypted_data response_data",
        doc("Class to handle the deletion of an environment.",
            "This class provides functionality to remove an environment for a given application."),
        "Executes the environment deletion action with the given parameters.",
        [((), {}, "action() needs keyword-only argument env_name"),
         (("e", "a"), {"env_name": "e"}, "action() takes exactly 1 positional argument (3 given)"),
         # the keyword names the parameter after the two given by position
         (("e", "a"), {"application_uuid": "u"}, "action() takes exactly 1 positional argument (3 given)")]),
    Row("norbrace", "ListEnvsAction", "EnvList", "response", "ListEnvsResponse",
        "(self, *, application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'ListEnvsResponse'",
        "application_uuid application_name", "encrypted_data response_data",
        doc("Class to handle the listing of environments.",
            "This class provides functionality to list environments for a given application."),
        "Executes the action to list environments with the given parameters.",
        [(("a",), {}, "action() takes exactly 1 positional argument (2 given)"),
         ((), {"env_name": "e"}, "action() got an unexpected keyword argument 'env_name'")]),
    Row("zantiver", "UpdateDeployAction", "CheckDeployStatus", "details", "UpdateDeployStatusResponse",
        "(self, deployment_id: 'str') -> 'UpdateDeployStatusResponse'",
        "deployment_id", "encrypted_data response_data",
        doc("Class to handle the update of deployment status.",
            "This class provides functionality to update the status of a deployment using the given deployment ID."),
        "Updates the status of a deployment with the given deployment ID.",
        [((), {}, "action() takes exactly 2 positional arguments (1 given)"),
         (("d", "x"), {}, "action() takes exactly 2 positional arguments (3 given)")]),
    Row("elvashti", "ListDeploysAction", "ListDeploys", "details", "ListDeployResponse",
        "(self, *, list_all: 'bool' = True) -> 'ListDeployResponse'",
        "list_all", "encrypted_data response_data",
        doc("Class to handle the listing of deployments.",
            "This class provides functionality to list deployments for a given environment."),
        "Executes the action to list deployments with the given parameters.",
        [((False,), {}, "action() takes exactly 1 positional argument (2 given)")]),
    Row("braddonix", "DestroyDeployAction", "DestroyAppDeploy", "ack", None,
        "(self, deployment_id: 'str') -> 'bool'",
        "deployment_id", "encrypted_data",
        doc("Class to handle the destruction of a deployment.",
            "This class provides functionality to remove a specified deployment by its ID."),
        "Executes the deployment destruction action with the given parameters.",
        [((), {}, "action() takes exactly 2 positional arguments (1 given)"),
         ((1,), {}, "Argument 'deployment_id' has incorrect type (expected str, got int)")]),
    Row("rusphel", "ListDependenciesAction", "ListApplicationDependencies", "details", "ListDependenciesDetails",
        "(self, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'ListDependenciesDetails'",
        "env_name application_uuid application_name", "encrypted_data response_data",
        doc("Class to handle the listing of application dependencies.",
            "This class provides functionality to list dependencies for a given environment and application."),
        "Executes the action to list application dependencies with the given parameters.",
        [(("e", "a", "u", "x"), {}, "action() takes at most 4 positional arguments (5 given)")]),
    Row("wistamon", "AddDepenencyAction", "AddApplicationDependency", "ack", None,
        "(self, dependency_name: 'str', env_name: 'str', application_name: 'str | None' = None, "
        "application_uuid: 'str | None' = None) -> 'bool'",
        "env_name dependency_name application_uuid application_name", "encrypted_data",
        doc("Action class for adding a dependency to an application."),
        "Executes the action to add a dependency to an application.",
        [(("d", "e", "a", "u", "x"), {}, "action() takes at most 5 positional arguments (6 given)"),
         ((1, None), {}, "Argument 'dependency_name' has incorrect type (expected str, got int)")]),
    Row("jastrove", "DeleteDepenencyAction", "RemoveApplicationDependency", "ack", None,
        "(self, dependency_name: 'str', env_name: 'str', application_name: 'str | None' = None, "
        "application_uuid: 'str | None' = None) -> 'bool'",
        "env_name dependency_name application_uuid application_name", "encrypted_data",
        doc("Class to handle the deletion of an application dependency.",
            "This class provides functionality to remove a specified dependency for a given environment and "
            "application."),
        "Executes the application dependency deletion action with the given parameters.",
        [((), {"dependency_name": "d"}, "action() takes at least 3 positional arguments (2 given)"),
         (("d", "e", "a", "u", "x"), {}, "action() takes at most 5 positional arguments (6 given)")]),
    Row("kelmura", "AddBasicAuthAction", "AddBasicAuth", "response", "AddBasicAuthResponse",
        "(self, env_name: 'str', username: 'str | None' = None, password: 'str | None' = None, "
        "application_name: 'str | None' = None, application_uuid: 'str | None' = None) -> 'AddBasicAuthResponse'",
        "env_name username password application_uuid application_name", "encrypted_data response",
        doc("Action class for adding basic authentication."),
        "Executes the action to add basic authentication.",
        [(("e", "u", "p", "a", "i", "x"), {}, "action() takes at most 6 positional arguments (7 given)")]),
    Row("fenwold", "GetBasicAuthCredentialsAction", "GetBasicAuthCredentials", "response", "AddBasicAuthResponse",
        "(self, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'AddBasicAuthResponse'",
        "env_name application_uuid application_name", "encrypted_data response",
        doc("Class to handle the retrieval of basic authentication credentials.",
            "This class provides functionality to get basic authentication credentials for a given environment and "
            "application."),
        "Executes the action to retrieve basic authentication credentials with the given parameters.",
        [(("e", "a", "u", "x"), {}, "action() takes at most 4 positional arguments (5 given)")]),
    Row("lorvatic", "DeleteBasicAuthAction", "RemoveBasicAuth", "ack", None,
        "(self, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'bool'",
        "env_name application_uuid application_name", "encrypted_data",
        doc("Class to handle the deletion of basic authentication.",
            "This class provides functionality to remove basic authentication for a given environment and "
            "application."),
        "Executes the basic authentication deletion action with the given parameters.",
        [(("e", "a", "u", "x"), {}, "action() takes at most 4 positional arguments (5 given)")]),
    Row("cordubin", "DeleteAllowlistIPAction", "RemoveAllowlistIP", "ack", None,
        "(self, env_name: 'str', ip_address: 'str | None' = None, application_name: 'str | None' = None, "
        "application_uuid: 'str | None' = None) -> 'bool'",
        "env_name ip_address application_uuid application_name", "encrypted_data",
        doc("Class to handle the deletion of an allowlist IP action."),
        "Executes the allowlist IP deletion action with the given parameters.",
        [((), {}, "action() takes at least 2 positional arguments (1 given)"),
         (("e", "i", "a", "u", "x"), {}, "action() takes at most 5 positional arguments (6 given)")]),
    Row("umbrecht", "AddAllowlistIPAction", "AddAllowlistIP", "ack", None,
        "(self, env_name: 'str', ip_address: 'str | None' = None, application_name: 'str | None' = None, "
        "application_uuid: 'str | None' = None) -> 'bool'",
        "env_name ip_address application_uuid application_name", "encrypted_data",
        doc("Action class for adding an IP address to the allowlist."),
        "Executes the action to add an IP address to the allowlist.",
        [(("e", "i", "a", "u", "x"), {}, "action() takes at most 5 positional arguments (6 given)")]),
    Row("yarbeck", "ExposeDBAction", "ExposeApplicationDB", "dict", None,
        "(self, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None, "
        "ip_address: 'str | None' = None) -> 'dict[str, Any]'",
        "env_name application_uuid application_name ip_address", "encrypted_data response_data",
        doc("Class to handle the exposure of a database.",
            "This class provides functionality to expose a database for a given environment and application."),
        "Executes the database exposure action with the given parameters.",
        [((), {}, "action() takes at least 2 positional arguments (1 given)"),
         (("e", "a", "u", "i", "x"), {}, "action() takes at most 5 positional arguments (6 given)")]),
    Row("tavrenn", "GetMonitoringInfoAction", "GetMonitoringInfo", "response", "GetMonitoringInfoResponse",
        "(self, env_name: 'str', application_name: 'str | None' = None, application_uuid: 'str | None' = None) "
        "-> 'GetMonitoringInfoResponse'",
        "env_name application_uuid application_name", "encrypted_data response_data",
        doc("Class to handle the retrieval of monitoring information.",
            "This class provides functionality to get monitoring information for a given environment and "
            "application."),
        "Executes the action to retrieve monitoring information with the given parameters.",
        [(("e", "a", "u", "x"), {}, "action() takes at most 4 positional arguments (5 given)")]),
    Row("skelmyr", "CreateSessionAction", "CreateClientSession", "details", "CreateSessionDetails",
        "(self, encrypted_data: 'bytes') -> 'CreateSessionDetails'",
        "", "response_data",
        doc("Class to handle the creation of a client session."),
        "Executes the client session creation action with the given encrypted data.",
        [((), {}, "action() takes exactly 2 positional arguments (1 given)"),
         ((b"a", b"b"), {}, "action() takes exactly 2 positional arguments (3 given)"),
         ((bytearray(b"a"),), {}, "Argument 'encrypted_data' has incorrect type (expected bytes, got bytearray)")]),
]
ROW = {row.module: row for row in ROWS}
BY_KIND = {kind: [row for row in ROWS if row.kind == kind] for kind in ("details", "response", "dict", "ack")}

CREDENTIALS = b"\x00encrypted credentials\xff"


class SubStr(str):
    pass


class SubDict(dict):
    pass


def module_of(row):
    return importlib.import_module(f"vaskor.cloud.services.actions.{row.module}")


def reference(row):
    """A plain Python function with the expected signature (for binding the expected values)."""
    namespace = {}
    exec(f"def action{row.signature}: pass", namespace)
    return inspect.signature(namespace["action"])


class Wire:
    """An action whose transport and ``base64`` global log every outward step."""

    def __init__(self, row, monkeypatch, response=None, credentials=CREDENTIALS):
        self.log = log = []
        self.sent = []

        class Recorded(getattr(module_of(row), row.cls)):
            def _credentials_data(self):
                log.append("_credentials_data")
                return credentials

            @property
            def execute_transaction(self):
                log.append("lookup")

                def send(*args, **kwargs):
                    log.append("execute_transaction")
                    wire.sent.append((args, kwargs))
                    return response

                return send

        class Base64:
            @staticmethod
            def b64encode(data):
                log.append("b64encode")
                return base64.b64encode(data)

        wire = self
        monkeypatch.setattr(module_of(row), "base64", Base64)
        self.action = Recorded().action

    @property
    def payload(self):
        [((command, payload), kwargs)] = self.sent
        assert kwargs == {}
        return payload


def sentinels(row, everything):
    """Arguments naming their parameter: every parameter (positional where it can be) or only the required ones."""
    args, kwargs = [], {}
    for p in list(reference(row).parameters.values())[1:]:
        if p.default is not p.empty and not everything:
            continue
        value = f"<{p.name}>".encode() if p.annotation == "bytes" else f"<{p.name}>"
        if p.kind is p.KEYWORD_ONLY:
            kwargs[p.name] = value
        else:
            args.append(value)
    return tuple(args), kwargs


def expected_payload(row, args, kwargs, data):
    bound = reference(row).bind(None, *args, **kwargs)
    bound.apply_defaults()
    return [("data", data)] + [(key, bound.arguments[key]) for key in row.keys.split()]


def steps(row):
    head = [] if row.module == "skelmyr" else ["_credentials_data"]
    return head + ["lookup", "b64encode", "execute_transaction"]


def record_model(monkeypatch, row):
    """Rebind the module's model global to a recorder; returns its list of calls."""
    calls = []

    def model(*args, **kwargs):
        calls.append((args, kwargs))
        return ("built", kwargs)

    monkeypatch.setattr(module_of(row), row.model, model)
    return calls


# ---- module shape


@pytest.mark.parametrize("row", ROWS, ids=lambda r: r.id)
def test_module_namespace_and_class(row):
    module = module_of(row)
    names = [name for name in vars(module) if not name.startswith("__")]
    assert names == ["base64", *row.imports, "CloudActionBase", row.cls]
    assert module.base64 is base64 and module.CloudActionBase is CloudActionBase
    if row.kind == "dict":
        from typing import Any

        assert module.Any is Any
    elif row.model:
        assert getattr(module, row.model) is getattr(models, row.model)
    cls = getattr(module, row.cls)
    assert cls.__bases__ == (CloudActionBase,) and type(cls) is type(CloudActionBase)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == (row.cls, row.cls, module.__name__)
    assert list(vars(cls)) == ["__module__", "__doc__", "action"]
    assert cls.__doc__ == row.doc
    assert isinstance(cls(), CloudActionBase)


@pytest.mark.parametrize("row", ROWS, ids=lambda r: r.id)
def test_action_method(row):
    action = getattr(module_of(row), row.cls).action
    assert str(inspect.signature(action)) == row.signature
    assert (action.__name__, action.__qualname__) == ("action", f"{row.cls}.action")
    params = list(reference(row).parameters)
    assert action.__code__.co_varnames == (*params, *row.locals.split())
    assert action.__code__.co_argcount + action.__code__.co_kwonlyargcount == len(params)
    # Summary, then the Args (every parameter after self, in order) and Returns sections.
    summary, rest = action.__doc__.split("\n\n        Args:\n", 1)
    args, returns = rest.split("\n\n        Returns:\n", 1)
    assert summary == row.summary
    assert [line.split(" (")[0].strip() for line in args.splitlines()] == params[1:]
    assert returns.strip().startswith(action.__annotations__["return"] + ": ")
    assert action.__doc__.endswith(".\n        ")


# ---- calls


@pytest.mark.parametrize("everything", [False, True], ids=["minimal", "full"])
@pytest.mark.parametrize("row", ROWS, ids=lambda r: r.id)
def test_payload_of_a_call(row, everything, monkeypatch):
    wire = Wire(row, monkeypatch, response={"details": {"k": 1}, "other": 2})
    if row.model:
        built = record_model(monkeypatch, row)
    args, kwargs = sentinels(row, everything)
    result = wire.action(*args, **kwargs)

    assert wire.log == steps(row)
    [((command, payload), _)] = wire.sent
    data = base64.b64encode(args[0] if row.module == "skelmyr" else CREDENTIALS).decode()
    assert command == row.command
    assert list(payload.items()) == expected_payload(row, args, kwargs, data)
    if row.kind == "details":
        assert result == ("built", {"k": 1}) and built == [((), {"k": 1})]
    elif row.kind == "response":
        assert result == ("built", {"details": {"k": 1}, "other": 2})
    elif row.kind == "dict":
        assert result == {"k": 1}
    else:
        assert result is True


@pytest.mark.parametrize("row", ROWS, ids=lambda r: r.id)
def test_keywords_bind_like_positions(row, monkeypatch):
    args, kwargs = sentinels(row, True)
    names = [p for p in reference(row).parameters if p != "self" and p not in kwargs]
    by_keyword = dict(reversed(list(zip(names, args)))) | kwargs
    positional, keyword = Wire(row, monkeypatch, {"details": {}}), Wire(row, monkeypatch, {"details": {}})
    positional.action(*args, **kwargs)
    keyword.action(**by_keyword)
    assert list(keyword.payload.items()) == list(positional.payload.items())


@pytest.mark.parametrize("row", ROWS, ids=lambda r: r.id)
def test_unchecked_values_are_sent_unconverted(row, monkeypatch):
    values = {}
    for p in list(reference(row).parameters.values())[1:]:
        if p.default is not p.empty:
            values[p.name] = object()
    args, kwargs = sentinels(row, False)
    wire = Wire(row, monkeypatch, {"details": {}})
    wire.action(*args, **kwargs, **values)
    assert all(wire.payload[name] is value for name, value in values.items())


ERRORS = [pytest.param(row, args, kwargs, text, id=f"{row.module}-{i}")
          for row in ROWS for i, (args, kwargs, text) in enumerate(row.errors)]


@pytest.mark.parametrize("row, args, kwargs, text", ERRORS)
def test_binding_errors_send_nothing(row, args, kwargs, text, monkeypatch):
    wire = Wire(row, monkeypatch)
    with pytest.raises(TypeError) as info:
        wire.action(*args, **kwargs)
    assert str(info.value) == text
    assert wire.log == []


CHECKED = [(row, name) for row in ROWS for name, p in reference(row).parameters.items()
           if p.annotation in ("str", "bytes")]


@pytest.mark.parametrize("bad", [None, SubStr("x"), 7], ids=["None", "subclass", "int"])
@pytest.mark.parametrize("row, name", [pytest.param(r, n, id=f"{r.module}-{n}") for r, n in CHECKED])
def test_exact_type_checks(row, name, bad, monkeypatch):
    args, kwargs = sentinels(row, False)
    params = [p for p in reference(row).parameters if p != "self"]
    bound = dict(zip(params, args)) | kwargs
    bound[name] = bad
    wire = Wire(row, monkeypatch)
    with pytest.raises(TypeError) as info:
        wire.action(**bound)
    expected = "bytes" if row.module == "skelmyr" else "str"
    assert str(info.value) == (
        f"Argument '{name}' has incorrect type (expected {expected}, got {type(bad).__name__})")
    assert wire.log == []


@pytest.mark.parametrize("row", [r for r in ROWS if len([c for c in CHECKED if c[0] is r]) > 1], ids=lambda r: r.id)
def test_first_failing_check_is_reported(row, monkeypatch):
    checked = [name for r, name in CHECKED if r is row]
    wire = Wire(row, monkeypatch)
    with pytest.raises(TypeError, match=f"^Argument '{checked[0]}' "):
        wire.action(**{name: None for name in reversed(checked)})
    ok = {name: "x" for name in checked} | {checked[-1]: SubStr("x")}
    with pytest.raises(TypeError, match=f"^Argument '{checked[-1]}' "):
        wire.action(**ok)
    assert wire.log == []


# ---- result kinds

DETAILS_CASES = [
    ({"details": {}}, {}),
    ({"details": SubDict(a=1), "other": 2}, {"a": 1}),
    ({"details": [("a", 1)]}, {"a": 1}),
]


@pytest.mark.parametrize("response, kwargs", DETAILS_CASES, ids=["empty", "dict-subclass", "pairs"])
@pytest.mark.parametrize("row", BY_KIND["details"], ids=lambda r: r.id)
def test_details_model_gets_the_details_as_keywords(row, response, kwargs, monkeypatch):
    built = record_model(monkeypatch, row)
    args, kw = sentinels(row, False)
    assert Wire(row, monkeypatch, response).action(*args, **kw) == ("built", kwargs)
    assert built == [((), kwargs)]


FAILURES = {
    "details": [
        ({"other": 1}, KeyError, "'details'"),
        ({"details": None}, TypeError, "argument after ** must be a mapping, not NoneType"),
        (None, TypeError, "'NoneType' object is not subscriptable"),
        ({"details": 3}, TypeError, "'int' object is not iterable"),
    ],
    "response": [
        (None, TypeError, "argument after ** must be a mapping, not NoneType"),
        (3, TypeError, "'int' object is not iterable"),
    ],
    "dict": [
        ({"other": 1}, KeyError, "'details'"),
        ({"details": []}, TypeError, "Expected dict, got list"),
        ({"details": SubDict()}, TypeError, "Expected dict, got SubDict"),
    ],
}
FAILING = [pytest.param(row, *case, id=f"{row.module}-{i}")
           for kind, cases in FAILURES.items() for row in BY_KIND[kind] for i, case in enumerate(cases)]


@pytest.mark.parametrize("row, response, error, text", FAILING)
def test_result_failures_come_after_the_command_was_sent(row, response, error, text, monkeypatch):
    wire = Wire(row, monkeypatch, response)
    args, kwargs = sentinels(row, False)
    with pytest.raises(error) as info:
        wire.action(*args, **kwargs)
    assert str(info.value) == text
    assert wire.log[-1] == "execute_transaction"


@pytest.mark.parametrize("row", BY_KIND["response"], ids=lambda r: r.id)
def test_response_model_gets_the_whole_response(row, monkeypatch):
    args, kwargs = sentinels(row, False)
    model = getattr(models, row.model)
    assert Wire(row, monkeypatch, {}).action(*args, **kwargs) == model()
    response = {"status": "ok", "env_name": "prod"}
    result = Wire(row, monkeypatch, response).action(*args, **kwargs)
    assert type(result) is model and (result.status, result.env_name) == ("ok", "prod")


@pytest.mark.parametrize("details", [None, {}, {"host": "h"}], ids=["None", "empty", "full"])
def test_details_dictionary_is_returned_itself(details, monkeypatch):
    row = ROW["yarbeck"]
    assert Wire(row, monkeypatch, {"details": details}).action("prod") is details


class Mapping:
    def __getitem__(self, key):
        return {"details": {"host": "h"}}[key]


def test_details_come_through_item_access_of_any_response(monkeypatch):
    assert Wire(ROW["yarbeck"], monkeypatch, Mapping()).action("prod") == {"host": "h"}
    built = record_model(monkeypatch, ROW["vintaro"])
    Wire(ROW["vintaro"], monkeypatch, Mapping()).action("prod")
    assert built == [((), {"host": "h"})]


@pytest.mark.parametrize("response", [None, {}, {"status": "error", "message": "not found"}, 0])
@pytest.mark.parametrize("row", BY_KIND["ack"], ids=lambda r: r.id)
def test_acknowledgement_is_true_whatever_the_response(row, response, monkeypatch):
    args, kwargs = sentinels(row, False)
    assert Wire(row, monkeypatch, response).action(*args, **kwargs) is True


# ---- the outward steps


@pytest.mark.parametrize("row", [r for r in ROWS if r.module != "skelmyr"], ids=lambda r: r.id)
def test_credential_failures_stop_before_anything_is_sent(row, monkeypatch):
    args, kwargs = sentinels(row, False)
    failure = RuntimeError("no credentials")

    def broken():
        raise failure

    wire = Wire(row, monkeypatch)
    action_self = wire.action.__self__
    action_self._credentials_data = broken
    with pytest.raises(RuntimeError) as info:
        wire.action(*args, **kwargs)
    assert info.value is failure and wire.log == []

    # Credentials that are text, not bytes: refused by the encoding, after the method was looked up.
    text = Wire(row, monkeypatch, credentials="text")
    with pytest.raises(TypeError):
        text.action(*args, **kwargs)
    assert text.log == ["_credentials_data", "lookup", "b64encode"]


@pytest.mark.parametrize("row", [ROW["vintaro"], ROW["skelmyr"]], ids=lambda r: r.id)
def test_missing_transport_fails_before_encoding(row, monkeypatch):
    log = []

    class Bare(getattr(module_of(row), row.cls)):
        def _credentials_data(self):
            log.append("_credentials_data")
            return b""

        @property
        def execute_transaction(self):
            log.append("lookup")
            raise AttributeError("execute_transaction")

    monkeypatch.setattr(module_of(row), "base64", None)  # never reached
    args, kwargs = sentinels(row, False)
    with pytest.raises(AttributeError):
        Bare().action(*args, **kwargs)
    assert log == ([] if row.module == "skelmyr" else ["_credentials_data"]) + ["lookup"]


def test_transport_errors_pass_unchanged(monkeypatch):
    failure = ConnectionError("down")

    class Failing(module_of(ROW["holbrin"]).AddSecretAction):
        def _credentials_data(self):
            return b""

        def execute_transaction(self, command, payload):
            raise failure

    with pytest.raises(ConnectionError) as info:
        Failing().action("n", "v", "e")
    assert info.value is failure


def test_module_globals_are_looked_up_at_every_call(monkeypatch):
    row = ROW["vintaro"]
    wire = Wire(row, monkeypatch, {"details": {}})
    built = record_model(monkeypatch, row)
    wire.action("prod")
    monkeypatch.setattr(module_of(row), row.model, lambda **kw: "rebound")
    assert wire.action("prod") == "rebound" and len(built) == 1
    monkeypatch.delattr(module_of(row), row.model)
    with pytest.raises(NameError, match="^name 'ListSecretsDetails' is not defined$"):
        wire.action("prod")
    assert wire.log.count("execute_transaction") == 3


class Encoder:
    def __init__(self, log):
        self.log = log

    def b64encode(self, data):
        self.log.append(("b64encode", self, data))
        return base64.b64encode(data)


def base64_stand_in(kind, log):
    """A `base64` global whose b64encode is found through a lookup of its own."""
    encoder = Encoder(log)
    if kind == "class with a classmethod":
        class ByClass:
            @classmethod
            def b64encode(cls, data):
                log.append(("b64encode", cls, data))
                return base64.b64encode(data)

        return ByClass, ByClass
    if kind == "module":
        module = types.ModuleType("fake_base64")
        module.b64encode = encoder.b64encode
        return module, encoder

    if kind == "instance of a class with __slots__":
        class Slotted:
            __slots__ = ()

            def b64encode(self, data):
                log.append(("b64encode", self, data))
                return base64.b64encode(data)

        slotted = Slotted()
        return slotted, slotted
    if kind in ("callable in the instance's attributes", "instance attribute over a method", "missing"):
        class Plain:
            def b64encode(self, data):
                raise AssertionError("the instance's own attribute comes first")

        holder = (Plain if kind == "instance attribute over a method" else type("Holder", (), {}))()
        if kind != "missing":
            holder.b64encode = encoder.b64encode
        return holder, encoder

    class ByGetattr:
        def __getattr__(self, name):
            log.append(("lookup", name))
            if kind == "failing __getattr__":
                raise AttributeError(f"no {name} here")
            return getattr(encoder, name)

    return ByGetattr(), encoder


@pytest.mark.parametrize("kind", [
    "class with a classmethod", "module", "__getattr__", "failing __getattr__", "instance of a class with __slots__",
    "callable in the instance's attributes", "instance attribute over a method", "missing"])
def test_base64_is_called_as_the_interpreter_calls_a_method(kind, monkeypatch):
    wire = Wire(ROW["braddonix"], monkeypatch)
    stand_in, receiver = base64_stand_in(kind, wire.log)
    monkeypatch.setattr(module_of(ROW["braddonix"]), "base64", stand_in)
    if kind in ("failing __getattr__", "missing"):
        text = "no b64encode here" if kind != "missing" else "'Holder' object has no attribute 'b64encode'"
        with pytest.raises(AttributeError) as info:
            wire.action("d")
        assert str(info.value) == text
        looked_up = [("lookup", "b64encode")] if kind != "missing" else []
        assert wire.log == ["_credentials_data", "lookup", *looked_up] and wire.sent == []
        return
    assert wire.action("d") is True
    looked_up = [("lookup", "b64encode")] if kind == "__getattr__" else []
    assert wire.log == ["_credentials_data", "lookup", *looked_up, ("b64encode", receiver, CREDENTIALS),
                        "execute_transaction"]
    assert wire.payload["data"] == base64.b64encode(CREDENTIALS).decode()


@pytest.mark.parametrize("slots", [(), ("__dict__",)], ids=["without attributes of its own", "with"])
def test_a_method_call_follows_changes_to_the_class_between_calls(slots, monkeypatch):
    """Each call finds what the interpreter finds after the class, a base or the instance changed."""
    wire = Wire(ROW["braddonix"], monkeypatch)
    called = []

    def method(tag):
        def b64encode(self, data):
            called.append(tag)
            return base64.b64encode(data)
        return b64encode

    class Base:
        __slots__ = slots
        b64encode = method("base")

    class Encoder(Base):
        __slots__ = ()

    encoder = Encoder()
    monkeypatch.setattr(module_of(ROW["braddonix"]), "base64", encoder)

    def step(change):
        change()
        wire.action("d")

    step(lambda: None)
    step(lambda: setattr(Base, "b64encode", method("base, replaced")))
    step(lambda: setattr(Encoder, "b64encode", method("own")))
    step(lambda: delattr(Encoder, "b64encode"))
    step(lambda: setattr(Base, "b64encode", staticmethod(lambda data: called.append("static")
                                                          or base64.b64encode(data))))
    expected = ["base", "base, replaced", "own", "base, replaced", "static"]
    if slots:
        step(lambda: setattr(encoder, "b64encode", lambda data: called.append("instance") or base64.b64encode(data)))
        step(lambda: setattr(Base, "b64encode", method("base")))
        step(lambda: delattr(Base, "b64encode"))
        step(lambda: setattr(Base, "b64encode", property(lambda self: lambda data: called.append("property")
                                                            or base64.b64encode(data))))
        step(lambda: delattr(Base, "b64encode"))
        delattr(encoder, "b64encode")
        expected += ["instance", "instance", "instance", "property", "instance"]
    else:
        delattr(Base, "b64encode")
    assert called == expected
    with pytest.raises(AttributeError, match="^'Encoder' object has no attribute 'b64encode'$"):
        wire.action("d")


def test_each_call_sends_a_fresh_payload(monkeypatch):
    wire = Wire(ROW["braddonix"], monkeypatch)
    wire.action("d")
    wire.action("d")
    (first, _), (second, _) = wire.sent
    assert first[1] == second[1] and first[1] is not second[1]


def test_empty_credentials_are_still_sent(monkeypatch):
    wire = Wire(ROW["perquell"], monkeypatch, credentials=b"")
    assert wire.action("s", "e") is True
    assert list(wire.payload.items())[:3] == [("data", ""), ("env_name", "e"), ("secret_name", "s")]


# ---- particulars


def test_session_is_made_from_the_given_bytes_only(monkeypatch):
    row = ROW["skelmyr"]
    built = record_model(monkeypatch, row)
    wire = Wire(row, monkeypatch, {"details": {"session_id": "s"}})
    wire.action(b"")
    wire.action(encrypted_data=b"\x01\x02")
    assert "_credentials_data" not in wire.log
    assert [list(args[1].items()) for args, _ in wire.sent] == [[("data", "")], [("data", "AQI=")]]
    assert built == [((), {"session_id": "s"})] * 2


def test_real_models_are_built(monkeypatch):
    result = Wire(ROW["zantiver"], monkeypatch, {"details": {"deployment_id": "d", "status": "running"}}).action("d")
    assert result == models.UpdateDeployStatusResponse(deployment_id="d", status="running")
    auth = Wire(ROW["fenwold"], monkeypatch, {"username": "u", "password": "p"}).action("prod")
    assert type(auth) is models.AddBasicAuthResponse and auth.password.get_secret_value() == "p"
    assert "p'" not in repr(auth)


@pytest.mark.parametrize("row", [ROW["vintaro"], ROW["yarbeck"], ROW["holbrin"]], ids=lambda r: r.id)
def test_a_failing_import_fails_the_module_and_a_reload_works(row, monkeypatch):
    import sys
    import typing

    from vaskor.cloud.services.actions import base as transport

    name, old = module_of(row).__name__, getattr(module_of(row), row.cls)
    source, missing = {"dict": (typing, "Any"), "ack": (transport, "CloudActionBase")}.get(row.kind, (models, row.model))
    with monkeypatch.context() as patch:
        patch.delattr(source, missing)
        patch.delitem(sys.modules, name)
        with pytest.raises(ImportError) as info:
            importlib.import_module(name)
    assert str(info.value) == f"cannot import name {missing}"

    monkeypatch.delitem(sys.modules, name)
    reloaded = importlib.import_module(name)
    assert getattr(reloaded, row.cls) is not old
    wire = Wire(row, monkeypatch, {"details": {}})
    args, kwargs = sentinels(row, False)
    wire.action(*args, **kwargs)
    assert wire.log == steps(row) and type(wire.action.__self__).__mro__[1] is getattr(reloaded, row.cls)
