"""The twenty cloud actions (cloud.services.actions.*): plain Python, the same
compiled by Cython, ours; over an in-process transport (fixed credential
bytes, a canned response, no I/O), so that an action's time is its frame, the
Base64 step and building its result.

The first table builds the host's pydantic response models; the second binds
every model name to `dict` on all sides, which leaves the frame's own cost;
the third times the failing paths.

    python3 bench/bench_actions.py [-k REGEX] [--repeat N] [--callgrind ...]
"""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import fakes  # noqa: E402
from harness import Scenario as S  # noqa: E402
from harness import Table, main  # noqa: E402

DETAILS, RESPONSE, DICT, ACK = "details model", "response model", "details dictionary", "acknowledgement"

# module, class, result kind, model (module global), arguments of one good call, the canned response
ACTIONS = [
    ("vintaro", "ListSecretsAction", DETAILS, "ListSecretsDetails", "('prod', 'u-1', 'shop', with_values=True)",
     {"status": "ok", "details": {"env_name": "prod", "secrets": []}}),
    ("holbrin", "AddSecretAction", ACK, None, "('TOKEN', 's3cret', 'prod')", {"status": "ok"}),
    ("perquell", "DeleteSecretAction", ACK, None, "('TOKEN', 'prod')", {"status": "ok"}),
    ("molquist", "CreateEnvAction", RESPONSE, "CreateEnvResponse", "(env_name='prod', application_name='shop')",
     {"status": "created", "env_name": "prod", "env_uuid": "e-1"}),
    ("grisanto", "DeleteEnvAction", RESPONSE, "CreateEnvResponse", "(env_name='prod', application_uuid='u-1')",
     {"status": "deleted", "env_name": "prod"}),
    ("norbrace", "ListEnvsAction", RESPONSE, "ListEnvsResponse", "(application_name='shop')",
     {"status": "ok", "environments": []}),
    ("zantiver", "UpdateDeployAction", DETAILS, "UpdateDeployStatusResponse", "('d-1')",
     {"status": "ok", "details": {"deployment_id": "d-1", "status": "running"}}),
    ("elvashti", "ListDeploysAction", DETAILS, "ListDeployResponse", "(list_all=False)",
     {"status": "ok", "details": {"deployments": []}}),
    ("braddonix", "DestroyDeployAction", ACK, None, "('d-1')", {"status": "ok"}),
    ("rusphel", "ListDependenciesAction", DETAILS, "ListDependenciesDetails", "('prod', 'shop')",
     {"status": "ok", "details": {"env_name": "prod", "dependencies": []}}),
    ("wistamon", "AddDepenencyAction", ACK, None, "('requests', 'prod')", {"status": "ok"}),
    ("jastrove", "DeleteDepenencyAction", ACK, None, "('requests', 'prod', 'shop', 'u-1')", {"status": "ok"}),
    ("kelmura", "AddBasicAuthAction", RESPONSE, "AddBasicAuthResponse", "('prod', 'admin', 'pw')",
     {"status": "ok", "env_name": "prod", "username": "admin"}),
    ("fenwold", "GetBasicAuthCredentialsAction", RESPONSE, "AddBasicAuthResponse", "('prod')",
     {"status": "ok", "env_name": "prod", "username": "admin"}),
    ("lorvatic", "DeleteBasicAuthAction", ACK, None, "('prod')", {"status": "ok"}),
    ("cordubin", "DeleteAllowlistIPAction", ACK, None, "('prod', '10.0.0.1')", {"status": "ok"}),
    ("umbrecht", "AddAllowlistIPAction", ACK, None, "('prod', '10.0.0.1')", {"status": "ok"}),
    ("yarbeck", "ExposeDBAction", DICT, None, "('prod', 'shop', None, '10.0.0.1')",
     {"status": "ok", "details": {"host": "127.0.0.1", "port": 5432}}),
    ("tavrenn", "GetMonitoringInfoAction", RESPONSE, "GetMonitoringInfoResponse", "('prod')",
     {"status": "ok", "env_name": "prod", "metrics": {}}),
    ("skelmyr", "CreateSessionAction", DETAILS, "CreateSessionDetails", "(b'encrypted-session-request')",
     {"status": "ok", "details": {"session_id": "s-1", "expires_in": 3600}}),
]
BY_CLASS = {a[1]: a for a in ACTIONS}


def load(side, module):
    return side.load(f"cloud.services.actions.{module}")


def set_models(side, value):
    """Bind every action module's model global to `value` (None: the host's model again)."""
    import vaskor.cloud.models.base as models

    for module, _cls, _kind, model, _args, _response in ACTIONS:
        if model:
            setattr(load(side, module), model, getattr(models, model) if value is None else value)


class SubStr(str):
    pass


class SubDict(dict):
    pass


def actions_env(side):
    env = {cls: fakes.in_process(getattr(load(side, module), cls), response)
           for module, cls, _kind, _model, _args, response in ACTIONS}

    def with_response(cls, response, **kw):
        return fakes.in_process(getattr(load(side, BY_CLASS[cls][0]), cls), response, **kw)

    env.update({
        "host_models": lambda: set_models(side, None),
        "dict_models": lambda: set_models(side, dict),
        "SubStr": SubStr,
        "sub": SubStr("prod"),
        # response variants of the result kinds
        "secrets_sub_details": with_response("ListSecretsAction", {"details": SubDict(env_name="prod")}),
        "expose_none": with_response("ExposeDBAction", {"details": None}),
        "deploy_no_details": with_response("UpdateDeployAction", {"status": "error"}),
        "deploy_none_details": with_response("UpdateDeployAction", {"details": None}),
        "env_none": with_response("CreateEnvAction", None),
        "expose_list": with_response("ExposeDBAction", {"details": ["127.0.0.1"]}),
        "expose_sub": with_response("ExposeDBAction", {"details": SubDict(host="h")}),
        "secret_down": with_response("AddSecretAction", None, log=fakes.World().log, fail="transport"),
    })
    return env


def _good(models):
    setup = f"{models}()"
    return [S(f"{cls}.action{args} ({kind})", f"{cls}.action{args}", setup=setup)
            for _module, cls, kind, _model, args, _response in ACTIONS]


HOST_MODELS = Table("cloud actions: every action over an in-process transport (the host's response models)",
                    actions_env, [
    *_good("host_models"),
    S("ListSecretsAction.action('prod') whose details are a dict subclass",
      "secrets_sub_details.action('prod')", setup="host_models()"),
    S("ExposeDBAction.action('prod') whose details are None", "expose_none.action('prod')", setup="host_models()"),
])


DICT_MODELS = Table("cloud actions: the frame's own cost (every model name bound to dict)", actions_env, [
    S(f"{cls}.action{args} (model bound to dict)", f"{cls}.action{args}", setup="dict_models()")
    for _module, cls, kind, model, args, _response in ACTIONS if model
])


def fails(name, stmt, error="TypeError", setup="host_models()"):
    """A failing path: the statement must raise `error` (a scenario that stops failing stops the run)."""
    return S(f"fails: {name}", f"try:\n    {stmt}\nexcept {error}:\n    pass\nelse:\n    raise AssertionError",
             setup=setup)


FAILING = Table("cloud actions: failing paths", actions_env, [
    fails("ListSecretsAction.action(None) (exact-type TypeError)", "ListSecretsAction.action(None)"),
    fails("ListSecretsAction.action(<str subclass>) (exact-type TypeError)", "ListSecretsAction.action(sub)"),
    fails("AddSecretAction.action('TOKEN', None, 'prod') (exact-type TypeError, second parameter)",
          "AddSecretAction.action('TOKEN', None, 'prod')"),
    fails("AddDepenencyAction.action(1, None) (exact-type TypeError, first of two)",
          "AddDepenencyAction.action(1, None)"),
    fails("CreateSessionAction.action(bytearray()) (exact-type TypeError)",
          "CreateSessionAction.action(bytearray())"),
    fails("DestroyDeployAction.action(1) (exact-type TypeError)", "DestroyDeployAction.action(1)"),
    fails("ListSecretsAction.action() (binding TypeError)", "ListSecretsAction.action()"),
    fails("ListSecretsAction.action('prod', None, None, True) (with_values by position)",
          "ListSecretsAction.action('prod', None, None, True)"),
    fails("AddBasicAuthAction.action() with six values (binding TypeError)",
          "AddBasicAuthAction.action('prod', 'a', 'b', 'c', 'd', 'e')"),
    fails("GetMonitoringInfoAction.action('prod', nme=1) (unexpected keyword)",
          "GetMonitoringInfoAction.action('prod', nme=1)"),
    fails("CreateEnvAction.action('prod') (keyword-only by position)", "CreateEnvAction.action('prod')"),
    fails("DeleteEnvAction.action() (missing keyword-only argument)", "DeleteEnvAction.action()"),
    fails("ListEnvsAction.action(env_name='prod') (unexpected keyword)", "ListEnvsAction.action(env_name='prod')"),
    fails("ListDeploysAction.action(False) (keyword-only by position)", "ListDeploysAction.action(False)"),
    fails("UpdateDeployAction.action('d-1') without 'details' (KeyError)", "deploy_no_details.action('d-1')",
          error="KeyError"),
    fails("UpdateDeployAction.action('d-1') whose details are None (TypeError)", "deploy_none_details.action('d-1')"),
    fails("CreateEnvAction.action(env_name='prod') whose response is None (TypeError)",
          "env_none.action(env_name='prod')"),
    fails("ExposeDBAction.action('prod') whose details are a list (return check)", "expose_list.action('prod')"),
    fails("ExposeDBAction.action('prod') whose details are a dict subclass (return check)",
          "expose_sub.action('prod')"),
    fails("AddSecretAction.action(...) whose transport fails (ConnectionError)",
          "secret_down.action('TOKEN', 's3cret', 'prod')", error="ConnectionError"),
])


def _restore():
    """Give back the host's models to every side this run imported (the Cython build may be absent)."""
    import sys

    from harness import PREFIXES, Side

    for side, prefix in PREFIXES.items():
        if prefix in sys.modules:
            set_models(Side(side), None)


HOST_MODELS.close = DICT_MODELS.close = FAILING.close = _restore

TABLES = [HOST_MODELS, DICT_MODELS, FAILING]

if __name__ == "__main__":
    main(TABLES, __file__)
