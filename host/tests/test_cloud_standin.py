"""The cloud transport base and the local cloud-service stand-in."""

import base64
import http.client
import json
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

import pytest
from cryptography.fernet import Fernet

from vaskor.cloud.services.actions.base import CloudActionBase, CloudServiceError
from vaskor.configs.main import settings
from vaskor_cloud_standin import HOST, CloudServiceStandin

CLOUD_SETTINGS = ("CLOUD_SERVICE_URL", "CLOUD_SERVICE_KEY", "CLOUD_CLIENT_ID", "CLOUD_CLIENT_SECRET",
                  "CLOUD_SERVICE_TIMEOUT")


@pytest.fixture
def key(monkeypatch):
    key = Fernet.generate_key()
    for name in CLOUD_SETTINGS:
        monkeypatch.setattr(settings, name, getattr(settings, name))
    settings.CLOUD_SERVICE_KEY = key.decode()
    settings.CLOUD_CLIENT_ID, settings.CLOUD_CLIENT_SECRET = "client", "s3cret"
    settings.CLOUD_SERVICE_TIMEOUT = 5.0
    return key


@pytest.fixture
def service(key):
    with CloudServiceStandin(key, "client", "s3cret", lifetime=30, request_timeout=0.5, max_body_bytes=4096) as svc:
        settings.CLOUD_SERVICE_URL = svc.url
        yield svc


def post(service, body, method="POST", headers=None):
    connection = http.client.HTTPConnection(HOST, int(service.url.rsplit(":", 1)[1].strip("/")), timeout=5)
    try:
        connection.request(method, "/", body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, json.loads(response.read() or b"null")
    finally:
        connection.close()


def data(key, client_id="client", client_secret="s3cret"):
    token = Fernet(key).encrypt(json.dumps({"client_id": client_id, "client_secret": client_secret}).encode())
    return base64.b64encode(token).decode()


def test_credentials_are_a_fernet_token_of_the_configured_key(key):
    token = CloudActionBase()._credentials_data()
    assert type(token) is bytes and b"s3cret" not in token
    assert json.loads(Fernet(key).decrypt(token)) == {"client_id": "client", "client_secret": "s3cret"}
    own = CloudActionBase(client_id="other", client_secret="x")._credentials_data()
    assert json.loads(Fernet(key).decrypt(own))["client_id"] == "other"


@pytest.mark.parametrize("setting, text", [
    ("CLOUD_SERVICE_KEY", "no cloud service key is configured (settings.CLOUD_SERVICE_KEY)"),
    ("CLOUD_CLIENT_SECRET", "no cloud client credentials are configured"),
])
def test_missing_settings_are_reported(key, setting, text):
    setattr(settings, setting, None)
    with pytest.raises(CloudServiceError, match=f"^{text.replace('(', '.').replace(')', '.')}"):
        CloudActionBase()._credentials_data()


def test_a_command_round_trip(service, key):
    response = CloudActionBase().execute_transaction("EnvCreate", {"data": data(key), "env_name": "prod"})
    assert response["status"] == "created" and response["env_name"] == "prod"
    [received] = service.received
    assert (received.command, received.status, received.client_id) == ("EnvCreate", 200, "client")
    assert received.payload["env_name"] == "prod"


@pytest.mark.parametrize("body, status", [
    (b"{not json", 400),
    (json.dumps({"command": "EnvList"}).encode(), 400),
    (json.dumps({"command": "EnvList", "payload": {"data": "bm90IGEgdG9rZW4="}}).encode(), 401),
    (json.dumps({"command": "EnvList", "payload": {}}).encode(), 401),
    (b"x" * 5000, 413),
])
def test_bad_requests_are_refused(service, body, status):
    assert post(service, body)[0] == status


def test_wrong_client_and_unknown_commands_are_refused(service, key):
    wrong = json.dumps({"command": "EnvList", "payload": {"data": data(key, client_secret="guess")}}).encode()
    assert post(service, wrong) == (401, {"error": "invalid credentials"})
    unknown = json.dumps({"command": "DropEverything", "payload": {"data": data(key)}}).encode()
    assert post(service, unknown) == (404, {"error": "unknown command"})
    assert post(service, None, method="GET")[0] == 405


def test_an_idle_client_does_not_hold_the_service(service, key):
    idle = socket.create_connection((HOST, int(service.url.rsplit(":", 1)[1].strip("/"))))
    try:
        started = time.monotonic()
        assert CloudActionBase().execute_transaction("EnvList", {"data": data(key)})["status"] == "ok"
        assert time.monotonic() - started < 4
    finally:
        idle.close()


def test_the_service_listens_on_loopback_and_stops_by_itself(key):
    service = CloudServiceStandin(key, "client", "s3cret", lifetime=0.2).start()
    assert service._server.server_address[0] == "127.0.0.1"
    deadline = time.monotonic() + 5
    while service._server is not None and time.monotonic() < deadline:
        time.sleep(0.05)
    with pytest.raises(RuntimeError, match="not running"):
        service.url


def test_transport_errors_name_the_command_and_status_only(service, key):
    payload = {"data": data(key, client_secret="wrong"), "secret_value": "hunter2"}
    with pytest.raises(CloudServiceError) as info:
        CloudActionBase().execute_transaction("CreateSecret", payload)
    assert str(info.value) == "cloud command 'CreateSecret' failed with HTTP status 401"
    assert (info.value.command, info.value.status) == ("CreateSecret", 401)
    with pytest.raises(CloudServiceError, match="^cloud command 'CreateSecret' not sent: Object of type bytes"):
        CloudActionBase().execute_transaction("CreateSecret", {"data": b"raw"})


@pytest.mark.parametrize("url", [None, "file:///etc/passwd", "ftp://127.0.0.1/"])
def test_only_http_addresses_are_used(key, url):
    settings.CLOUD_SERVICE_URL = url
    with pytest.raises(CloudServiceError, match="^cloud command 'EnvList' not sent: settings.CLOUD_SERVICE_URL"):
        CloudActionBase().execute_transaction("EnvList", {})


def test_redirects_are_not_followed(key):
    hits = []

    class Redirect(BaseHTTPRequestHandler):
        def do_POST(self):
            hits.append(self.path)
            self.send_response(307)
            self.send_header("Location", "/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = HTTPServer((HOST, 0), Redirect)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    try:
        settings.CLOUD_SERVICE_URL = f"http://{HOST}:{server.server_address[1]}/"
        with pytest.raises(CloudServiceError, match="failed with HTTP status 307$"):
            CloudActionBase().execute_transaction("EnvList", {"data": "x"})
    finally:
        server.shutdown()
        server.server_close()
    assert hits == ["/"]


def test_unreachable_service(key):
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        port = probe.getsockname()[1]
    settings.CLOUD_SERVICE_URL = f"http://{HOST}:{port}/"
    with pytest.raises(CloudServiceError, match="^cloud command 'EnvList' failed: the cloud service is unreachable"):
        CloudActionBase().execute_transaction("EnvList", {})
