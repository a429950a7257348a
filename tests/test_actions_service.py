"""Every cloud action against the local cloud-service stand-in, over real HTTP."""

import base64
import importlib
import json
import runpy
from pathlib import Path

import pytest
from cryptography.fernet import Fernet

from vaskor.cloud.models import base as models
from vaskor.cloud.services.actions.base import CloudServiceError
from vaskor.configs.main import settings
from vaskor_cloud_standin import CloudServiceStandin

CLIENT_ID, CLIENT_SECRET = "client-7", "correct horse battery staple"
CLOUD_SETTINGS = ("CLOUD_SERVICE_URL", "CLOUD_SERVICE_KEY", "CLOUD_CLIENT_ID", "CLOUD_CLIENT_SECRET")
DEMO = Path(__file__).resolve().parent.parent / "demo" / "cloud_actions.py"


@pytest.fixture
def cloud(monkeypatch):
    """The stand-in on 127.0.0.1 with a key made for this test; it stops at the end, or by itself."""
    key = Fernet.generate_key()
    for name in CLOUD_SETTINGS:
        monkeypatch.setattr(settings, name, getattr(settings, name))
    monkeypatch.setattr(settings, "CLOUD_SERVICE_TIMEOUT", 5.0)
    with CloudServiceStandin(key, CLIENT_ID, CLIENT_SECRET, lifetime=30, request_timeout=2) as service:
        settings.CLOUD_SERVICE_URL = service.url
        settings.CLOUD_SERVICE_KEY = key.decode()
        settings.CLOUD_CLIENT_ID = CLIENT_ID
        settings.CLOUD_CLIENT_SECRET = CLIENT_SECRET
        yield service


def make(module):
    namespace = vars(importlib.import_module(f"vaskor.cloud.services.actions.{module}"))
    [cls] = [value for name, value in namespace.items() if name.endswith("Action")]
    return cls()


# module, call, expected command, expected payload after "data", what the action returns
ROAD = [
    ("molquist", lambda a: a.action(env_name="prod", application_name="shop"), "EnvCreate",
     {"env_name": "prod", "application_uuid": None, "application_name": "shop"}, models.CreateEnvResponse),
    ("norbrace", lambda a: a.action(), "EnvList",
     {"application_uuid": None, "application_name": None}, models.ListEnvsResponse),
    ("holbrin", lambda a: a.action("TOKEN", "v4lue", "prod", "uuid-1"), "CreateSecret",
     {"secret_name": "TOKEN", "secret_value": "v4lue", "env_name": "prod", "application_uuid": "uuid-1",
      "application_name": None}, True),
    ("vintaro", lambda a: a.action("prod", with_values=True), "ListSecrets",
     {"env_name": "prod", "application_uuid": None, "application_name": None, "with_values": True},
     models.ListSecretsDetails),
    ("perquell", lambda a: a.action("TOKEN", "prod"), "DeleteSecret",
     {"env_name": "prod", "secret_name": "TOKEN", "application_uuid": None, "application_name": None}, True),
    ("wistamon", lambda a: a.action("redis", "prod"), "AddApplicationDependency",
     {"env_name": "prod", "dependency_name": "redis", "application_uuid": None, "application_name": None}, True),
    ("rusphel", lambda a: a.action("prod", "shop"), "ListApplicationDependencies",
     {"env_name": "prod", "application_uuid": None, "application_name": "shop"}, models.ListDependenciesDetails),
    ("jastrove", lambda a: a.action("redis", "prod"), "RemoveApplicationDependency",
     {"env_name": "prod", "dependency_name": "redis", "application_uuid": None, "application_name": None}, True),
    ("kelmura", lambda a: a.action("prod", "admin", "pw", "shop", "uuid-1"), "AddBasicAuth",
     {"env_name": "prod", "username": "admin", "password": "pw", "application_uuid": "uuid-1",
      "application_name": "shop"}, models.AddBasicAuthResponse),
    ("fenwold", lambda a: a.action("prod"), "GetBasicAuthCredentials",
     {"env_name": "prod", "application_uuid": None, "application_name": None}, models.AddBasicAuthResponse),
    ("lorvatic", lambda a: a.action("prod"), "RemoveBasicAuth",
     {"env_name": "prod", "application_uuid": None, "application_name": None}, True),
    ("umbrecht", lambda a: a.action("prod", "10.0.0.8"), "AddAllowlistIP",
     {"env_name": "prod", "ip_address": "10.0.0.8", "application_uuid": None, "application_name": None}, True),
    ("cordubin", lambda a: a.action("prod", "10.0.0.8", "shop", "uuid-1"), "RemoveAllowlistIP",
     {"env_name": "prod", "ip_address": "10.0.0.8", "application_uuid": "uuid-1", "application_name": "shop"}, True),
    ("yarbeck", lambda a: a.action("prod", "shop", "uuid-1", "10.0.0.9"), "ExposeApplicationDB",
     {"env_name": "prod", "application_uuid": "uuid-1", "application_name": "shop", "ip_address": "10.0.0.9"}, dict),
    ("tavrenn", lambda a: a.action("prod"), "GetMonitoringInfo",
     {"env_name": "prod", "application_uuid": None, "application_name": None}, models.GetMonitoringInfoResponse),
    ("zantiver", lambda a: a.action("dep-1"), "CheckDeployStatus",
     {"deployment_id": "dep-1"}, models.UpdateDeployStatusResponse),
    ("elvashti", lambda a: a.action(list_all=False), "ListDeploys", {"list_all": False}, models.ListDeployResponse),
    ("braddonix", lambda a: a.action(deployment_id="dep-2"), "DestroyAppDeploy", {"deployment_id": "dep-2"}, True),
    ("skelmyr", lambda a: a.action(a._credentials_data()), "CreateClientSession", {}, models.CreateSessionDetails),
    ("grisanto", lambda a: a.action(env_name="prod"), "EnvDelete",
     {"env_name": "prod", "application_uuid": None, "application_name": None}, models.CreateEnvResponse),
]


def credentials_in(data, key):
    return json.loads(Fernet(key).decrypt(base64.b64decode(data)))


def test_every_action_over_http(cloud):
    results = {}
    for module, call, command, entries, returns in ROAD:
        results[module] = result = call(make(module))
        if returns is True:
            assert result is True, module
        else:
            assert type(result) is returns, module
    assert len(ROAD) == 20 and len({module for module, *_ in ROAD}) == 20

    assert [(r.command, r.status, r.client_id) for r in cloud.received] == [
        (command, 200, CLIENT_ID) for _, _, command, _, _ in ROAD]
    for received, (module, _, _, entries, _) in zip(cloud.received, ROAD):
        assert list(received.payload) == ["data", *entries], module
        assert {k: v for k, v in received.payload.items() if k != "data"} == entries
        credentials = credentials_in(received.payload["data"], settings.CLOUD_SERVICE_KEY.encode())
        assert (credentials["client_id"], credentials["client_secret"]) == (CLIENT_ID, CLIENT_SECRET)

    # What the service answered reaches the host through the models.
    assert [s.name for s in results["vintaro"].secrets] == ["TOKEN"]
    assert results["vintaro"].secrets[0].value.get_secret_value() == "v4lue"
    assert [d.name for d in results["rusphel"].dependencies] == ["redis"]
    assert results["fenwold"].password.get_secret_value() == "pw" and "pw" not in repr(results["fenwold"])
    assert results["yarbeck"]["allowed_ip"] == "10.0.0.9"
    assert results["zantiver"].status == "running"
    assert [d.deployment_id for d in results["elvashti"].deployments] == ["dep-1"]
    assert len(results["skelmyr"].session_id) == 32
    assert results["norbrace"].environments[0].env_name == "prod"


def test_a_wrong_key_is_refused_once(cloud):
    settings.CLOUD_SERVICE_KEY = Fernet.generate_key().decode()
    action = make("vintaro")
    with pytest.raises(CloudServiceError) as info:
        action.action("prod", with_values=True)
    assert str(info.value) == "cloud command 'ListSecrets' failed with HTTP status 401"
    assert (info.value.command, info.value.status) == ("ListSecrets", 401)
    assert cloud.received == []  # a refused request is not kept
    assert info.value.__cause__ is None and info.value.__context__ is None


def test_refused_secrets_stay_out_of_the_error(cloud):
    settings.CLOUD_CLIENT_SECRET = "wrong secret"
    with pytest.raises(CloudServiceError) as info:
        make("holbrin").action("TOKEN", "top-secret-value", "prod")
    text = str(info.value)
    assert text == "cloud command 'CreateSecret' failed with HTTP status 401"
    assert cloud.received == [] and "top-secret-value" not in repr(info.value.args)


def test_an_unreachable_service_names_the_command(cloud):
    settings.CLOUD_SERVICE_URL = cloud.url
    cloud.stop()
    with pytest.raises(CloudServiceError, match="^cloud command 'EnvList' failed: the cloud service is unreachable"):
        make("norbrace").action()


def test_demo_runs_against_the_stand_in(capsys):
    before = [getattr(settings, name) for name in CLOUD_SETTINGS]
    runpy.run_path(str(DEMO), run_name="demo")["main"]()
    assert [getattr(settings, name) for name in CLOUD_SETTINGS] == before
    out = capsys.readouterr().out
    assert "created environment staging (created)" in out
    assert "secrets of staging: ['API_TOKEN']" in out
    assert "basic authentication for admin: **********" in out
    assert "database exposed: shop at 127.0.0.1:5432" in out
    assert "the service received: ['EnvCreate', 'CreateSecret', 'ListSecrets', 'AddBasicAuth', " in out
