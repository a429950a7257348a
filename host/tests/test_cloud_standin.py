"""The cloud transport base and the local cloud-service stand-in."""

import base64
import contextlib
import http.client
import json
import secrets
import select
import socket
import threading
import time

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


def port_of(service):
    return int(service.url.rsplit(":", 1)[1].strip("/"))


def post(service, body, method="POST", headers=None):
    connection = http.client.HTTPConnection(HOST, port_of(service), timeout=5)
    try:
        connection.request(method, "/", body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, json.loads(response.read() or b"null")
    finally:
        connection.close()


def data(key, **credentials):
    """A request's "data": credentials made as the transport makes them; an entry given as None is left out."""
    issued = int(time.time())
    credentials = {"client_id": "client", "client_secret": "s3cret", "nonce": secrets.token_hex(16),
                   "issued_at": issued, **credentials}
    made = {name: value for name, value in credentials.items() if value is not None}
    return base64.b64encode(Fernet(key).encrypt_at_time(json.dumps(made).encode(), issued)).decode()


def request(command, key, **payload):
    return json.dumps({"command": command, "payload": {"data": data(key), **payload}}).encode()


def service_threads():
    return [thread.name for thread in threading.enumerate() if thread.name.startswith("cloud-service-standin")]


def hung_up(sock):
    """Whether the other side has closed the connection, rather than left it waiting."""
    sock.settimeout(1)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


def test_credentials_are_a_fernet_token_of_the_configured_key_with_a_nonce_of_its_own(key):
    tokens = [CloudActionBase()._credentials_data() for _ in range(2)]
    first, second = (json.loads(Fernet(key).decrypt(token)) for token in tokens)
    assert type(tokens[0]) is bytes and b"s3cret" not in tokens[0]
    assert (first["client_id"], first["client_secret"]) == ("client", "s3cret")
    assert first["issued_at"] == Fernet(key).extract_timestamp(tokens[0])
    assert len(first["nonce"]) == 32 and first["nonce"] != second["nonce"]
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


@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
def test_a_command_round_trip(service, key, host):
    settings.CLOUD_SERVICE_URL = f"http://{host}:{port_of(service)}/"
    response = CloudActionBase().execute_transaction("EnvCreate", {"data": data(key), "env_name": "prod"})
    assert response["status"] == "created" and response["env_name"] == "prod"
    [received] = service.received
    assert (received.command, received.status, received.client_id) == ("EnvCreate", 200, "client")
    assert received.payload["env_name"] == "prod"


NESTED = b"[" * 4000


@pytest.mark.parametrize("body, headers, status", [
    (b"{not json", {}, 400),
    (NESTED, {}, 400),
    (b"{}", {"Content-Length": "\u00b2"}, 400),
    (json.dumps({"command": "EnvList"}).encode(), {}, 400),
    (lambda key: request("CreateSecret", key, env_name=["a"], secret_name="S", secret_value="v"), {}, 400),
    (lambda key: request("AddBasicAuth", key, env_name={}, username="u", password="p"), {}, 400),
    (json.dumps({"command": "EnvList", "payload": {"data": "bm90IGEgdG9rZW4="}}).encode(), {}, 401),
    (json.dumps({"command": "EnvList", "payload": {}}).encode(), {}, 401),
    (lambda key: json.dumps({"command": "EnvList", "payload": {"data": data(key, nonce=None)}}).encode(), {}, 401),
    (lambda key: json.dumps({"command": "EnvList", "payload": {"data": data(key, issued_at=1)}}).encode(), {}, 401),
    (b"x" * 5000, {}, 413),
], ids=["not-json", "deep-json", "odd-length", "no-payload", "list-name", "dict-name", "bad-token", "no-token",
        "no-nonce", "wrong-issue-time", "too-large"])
def test_bad_requests_are_refused_in_json_and_quietly(service, key, capfd, body, headers, status):
    answered, error = post(service, body(key) if callable(body) else body, headers=headers)
    assert (answered, type(error), list(error)) == (status, dict, ["error"])
    assert service.received == [] and capfd.readouterr().err == ""


def test_wrong_client_and_unknown_commands_are_refused(service, key):
    wrong = json.dumps({"command": "EnvList", "payload": {"data": data(key, client_secret="guess")}}).encode()
    assert post(service, wrong) == (401, {"error": "invalid credentials"})
    assert post(service, request("DropEverything", key)) == (404, {"error": "unknown command"})
    assert post(service, None, method="GET")[0] == 405


def test_credentials_are_taken_once(service, key):
    token = base64.b64encode(CloudActionBase()._credentials_data()).decode()
    assert CloudActionBase().execute_transaction("ListSecrets", {"data": token, "env_name": "prod"})["status"] == "ok"
    with pytest.raises(CloudServiceError, match="^cloud command 'GetBasicAuthCredentials' failed with HTTP status 401$"):
        CloudActionBase().execute_transaction("GetBasicAuthCredentials", {"data": token, "env_name": "prod"})
    replayed = json.dumps({"command": "EnvList", "payload": {"data": token}}).encode()
    assert post(service, replayed) == (401, {"error": "credentials already used"})
    assert [received.command for received in service.received] == ["ListSecrets"]


def test_only_authenticated_requests_are_kept_and_counted(key):
    with CloudServiceStandin(key, "client", "s3cret", lifetime=30, max_requests=2) as service:
        wrong = json.dumps({"command": "EnvList", "payload": {"data": data(key, client_secret="guess"),
                                                               "env_name": "x" * 30_000}}).encode()
        assert {post(service, wrong)[0] for _ in range(20)} == {401}
        assert [post(service, request("EnvList", key))[0] for _ in range(3)] == [200, 200, 503]
        assert [(received.command, received.client_id) for received in service.received] == [("EnvList", "client")] * 2


def test_slow_clients_neither_hold_the_service_nor_outstay_their_deadline(key):
    cut_after = []

    def drip(sock):
        # A request that never ends, a byte every 50 ms, until the service hangs up.
        started = time.monotonic()
        with contextlib.suppress(OSError):
            for byte in b"POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\n" + b"{" * 100:
                sock.send(bytes([byte]))
                if select.select([sock], [], [], 0.05)[0] and sock.recv(1) == b"":
                    break
        cut_after.append(time.monotonic() - started)

    with CloudServiceStandin(key, "client", "s3cret", lifetime=30, request_timeout=1) as service:
        settings.CLOUD_SERVICE_URL = service.url
        idle = socket.create_connection((HOST, port_of(service)))
        dripping = socket.create_connection((HOST, port_of(service)))
        dripper = threading.Thread(target=drip, args=(dripping,))
        dripper.start()
        try:
            time.sleep(0.1)
            started = time.monotonic()
            assert CloudActionBase().execute_transaction("EnvList", {"data": data(key)})["status"] == "ok"
            assert time.monotonic() - started < 0.5
            dripper.join(10)
            assert cut_after[0] < 2
        finally:
            idle.close()
            dripping.close()


@pytest.mark.parametrize("stopped_by", ["stop", "lifetime"])
def test_once_stopped_the_port_is_closed_and_no_thread_of_the_service_runs(key, stopped_by):
    service = CloudServiceStandin(key, "client", "s3cret", lifetime=30 if stopped_by == "stop" else 0.3,
                                  request_timeout=30).start()
    port, started = port_of(service), time.monotonic()
    slow = socket.create_connection((HOST, port))
    slow.sendall(b"POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\n{")
    try:
        if stopped_by == "stop":
            service.stop()
        else:
            while service_threads() and time.monotonic() - started < 5:
                time.sleep(0.02)
        assert time.monotonic() - started < 1.5
        assert service_threads() == []
        with pytest.raises(ConnectionRefusedError):
            socket.create_connection((HOST, port), timeout=1).close()
        assert hung_up(slow)
        with pytest.raises(RuntimeError, match="not running"):
            service.url
    finally:
        slow.close()
        service.stop()


@pytest.mark.parametrize("url, text", [
    (None, "is not an http(s) address"),
    ("file:///etc/passwd", "is not an http(s) address"),
    ("ftp://127.0.0.1/", "is not an http(s) address"),
    ("http://cloud.invalid/", "is plain http to a host that is not a loopback address (https is required)"),
    ("http://admin:pa55word@cloud.invalid/", "holds a user name or password"),
    ("https://admin:pa55word@cloud.invalid:x/", "holds a user name or password"),
])
def test_the_address_is_checked_before_anything_is_sent(key, url, text):
    settings.CLOUD_SERVICE_URL = url
    with pytest.raises(CloudServiceError) as info:
        CloudActionBase().execute_transaction("EnvList", {})
    assert str(info.value) == f"cloud command 'EnvList' not sent: settings.CLOUD_SERVICE_URL {text}"
    assert info.value.__context__ is None


class Drip(bytes):
    """An answer sent a byte every 50 ms."""


@contextlib.contextmanager
def answering(answer):
    """settings.CLOUD_SERVICE_URL at a server that reads one request whole and sends ``answer``."""
    listener = socket.create_server((HOST, 0))

    def serve():
        connection, _ = listener.accept()
        with connection, contextlib.suppress(OSError):
            connection.settimeout(5)
            received = b""
            while b"\r\n\r\n" not in received:
                received += connection.recv(4096)
            head, body = received.split(b"\r\n\r\n", 1)
            length = int(head.lower().split(b"content-length:")[1].split(b"\r\n")[0])
            while len(body) < length:
                body += connection.recv(4096)
            for piece in [answer[i:i + 1] for i in range(len(answer))] if isinstance(answer, Drip) else [answer]:
                connection.sendall(piece)
                time.sleep(0.05 if isinstance(answer, Drip) else 0)

    server = threading.Thread(target=serve)
    server.start()
    settings.CLOUD_SERVICE_URL = f"http://{HOST}:{listener.getsockname()[1]}/"
    try:
        yield
    finally:
        listener.close()
        server.join(10)


OK = b"HTTP/1.1 200 OK\r\n"
FAILED = "cloud command 'EnvList' failed"


@pytest.mark.parametrize("answer, text, status", [
    (b"garbage\r\n\r\n", f"{FAILED}: the answer is not an HTTP response", None),
    (OK + b"X-Long: " + b"a" * 70_000 + b"\r\n\r\n", f"{FAILED}: the answer is not an HTTP response", None),
    (b"HTTP/1.1 503 Busy\r\n" + b"X-Many: 1\r\n" * 101 + b"Content-Length: 0\r\n\r\n",
     f"{FAILED} with HTTP status 503", 503),
    (b"HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
     f"{FAILED} with HTTP status 307", 307),
    (OK + b"Content-Length: 60000\r\n\r\n" + b"[" * 60_000,
     "cloud command 'EnvList': HTTP status 200 with a response that is not JSON", 200),
    (OK + b'Content-Length: 100\r\n\r\n{"status": "ok"}',
     "cloud command 'EnvList': HTTP status 200 with an incomplete response", 200),
    (Drip(OK + b'Content-Length: 16\r\n\r\n{"status": "ok"}'), f"{FAILED}: no complete response within 0.5 s", None),
], ids=["garbage", "long-header", "many-headers", "redirect", "deep-json", "short-body", "drip"])
def test_every_failure_of_a_send_is_a_cloud_service_error_within_the_deadline(key, answer, text, status):
    settings.CLOUD_SERVICE_TIMEOUT = 0.5
    started = time.monotonic()
    with answering(answer), pytest.raises(CloudServiceError) as info:
        CloudActionBase().execute_transaction("EnvList", {"data": data(key), "secret_value": "hunter2"})
    assert time.monotonic() - started < 1.5
    assert str(info.value) == text
    assert (info.value.command, info.value.status, info.value.__context__) == ("EnvList", status, None)


def test_transport_errors_name_the_command_and_status_only(service, key):
    payload = {"data": data(key, client_secret="wrong"), "secret_value": "hunter2"}
    with pytest.raises(CloudServiceError) as info:
        CloudActionBase().execute_transaction("CreateSecret", payload)
    assert str(info.value) == "cloud command 'CreateSecret' failed with HTTP status 401"
    assert (info.value.command, info.value.status) == ("CreateSecret", 401)
    with pytest.raises(CloudServiceError, match="^cloud command 'CreateSecret' not sent: Object of type bytes"):
        CloudActionBase().execute_transaction("CreateSecret", {"data": b"raw"})


def test_unreachable_service(key):
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        port = probe.getsockname()[1]
    settings.CLOUD_SERVICE_URL = f"http://{HOST}:{port}/"
    with pytest.raises(CloudServiceError, match="^cloud command 'EnvList' failed: the cloud service is unreachable"):
        CloudActionBase().execute_transaction("EnvList", {})
