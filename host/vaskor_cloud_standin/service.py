"""A local stand-in of the cloud service, for tests and demos.

It listens on 127.0.0.1 only, on a free port, and answers the twenty commands
of the cloud actions with plausible responses kept in memory. Every request
must be a JSON object ``{"command": ..., "payload": {...}}`` whose payload
"data" is the Base64 text of a Fernet token, made with the service's key at
most ``token_ttl`` seconds ago, of ``{"client_id": ..., "client_secret": ...,
"nonce": ..., "issued_at": ...}``; a nonce is accepted once. Anything else is
refused with a JSON error (400, 401, 404, 405, 411, 413, 503, ...).

Each connection is served on a thread of its own, one request a connection,
at most ``max_connections`` at once; a connection has ``request_timeout``
seconds for its whole request and answer, then it is hung up. Only
authenticated requests are kept, in ``received``, and counted against
``max_requests``. The service stops by itself after ``lifetime`` seconds;
``stop()`` stops it at once. Either way the port is closed, every connection
hung up, and once ``stop()`` returns no thread of the service runs.

    key = Fernet.generate_key()
    with CloudServiceStandin(key, "client", "s3cret") as service:
        settings.CLOUD_SERVICE_URL = service.url
        ...
"""

from __future__ import annotations

import base64
import binascii
import contextlib
import hmac
import json
import math
import re
import secrets
import selectors
import socket
import threading
import time
import uuid
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler
from typing import Any

from cryptography.fernet import Fernet, InvalidToken

HOST = "127.0.0.1"
# How often the serving thread looks at the connections' deadlines.
_TICK = 0.05
_CONTENT_LENGTH = re.compile(r"[0-9]{1,12}")
# Payload entries that the commands use as names or keep: each a text or null.
_TEXTS = ("env_name", "secret_name", "secret_value", "application_uuid", "application_name", "deployment_id",
          "dependency_name", "username", "password", "ip_address")
_NONCE_LENGTHS = range(16, 65)


@dataclass
class Received:
    """One authenticated request as the service read it."""

    command: Any
    payload: Any
    status: int
    client_id: str


class _Refused(Exception):
    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status
        self.message = message


class CloudServiceStandin:
    def __init__(self, key: bytes | str, client_id: str, client_secret: str, *, max_body_bytes: int = 64 * 1024,
                 request_timeout: float = 5.0, lifetime: float = 60.0, max_requests: int = 10_000,
                 token_ttl: int = 300, max_connections: int = 64):
        self._fernet = Fernet(key)
        self._client_id = client_id.encode("utf-8")
        self._client_secret = client_secret.encode("utf-8")
        self.max_body_bytes = max_body_bytes
        self.request_timeout = request_timeout
        self.lifetime = lifetime
        self.max_requests = max_requests
        self.token_ttl = token_ttl
        self.max_connections = max_connections
        # Both bounded by max_requests: only authenticated requests add to them.
        self.received: list[Received] = []
        self._nonces: set[str] = set()
        self._lock = threading.Lock()
        self._port: int | None = None
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None
        self._reset_state()

    # ---- lifecycle

    @property
    def url(self) -> str:
        port = self._port
        if port is None:
            raise RuntimeError("the cloud service stand-in is not running")
        return f"http://{HOST}:{port}/"

    def start(self) -> CloudServiceStandin:
        if self._thread is not None:
            raise RuntimeError("the cloud service stand-in was already started")
        self._server = server = _Server(self)
        self._port = server.port
        self._thread = threading.Thread(target=self._serve, args=(time.monotonic() + self.lifetime,),
                                        name=server.name, daemon=True)
        self._thread.start()
        return self

    def _serve(self, ends: float) -> None:
        try:
            self._server.serve(ends)
        finally:
            self._port = None

    def stop(self) -> None:
        """Close the port and hang up every connection; returns when every thread of the service has ended."""
        if self._server is not None:
            self._server.stop()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join()

    def __enter__(self) -> CloudServiceStandin:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # ---- requests

    def _reset_state(self) -> None:
        self.environments: dict[str, dict[str, Any]] = {}
        self.secrets: dict[str, dict[str, str]] = {}
        self.dependencies: dict[str, list[str]] = {}
        self.allowlists: dict[str, list[str]] = {}
        self.basic_auth: dict[str, tuple[Any, Any]] = {}
        self.deployments: dict[str, dict[str, Any]] = {
            "dep-1": {"deployment_id": "dep-1", "status": "running", "env_name": "production"},
            "dep-2": {"deployment_id": "dep-2", "status": "stopped", "env_name": "staging"},
        }
        self.sessions: set[str] = set()

    def _client_of(self, data: Any) -> tuple[str, str]:
        """The client and the nonce of a request's credentials, if they are this service's client's and fresh."""
        if not isinstance(data, str):
            raise _Refused(401, "invalid credentials")
        try:
            token = base64.b64decode(data.encode("ascii"), validate=True)
            credentials = json.loads(self._fernet.decrypt(token, ttl=self.token_ttl))
            client_id = credentials["client_id"].encode("utf-8")
            client_secret = credentials["client_secret"].encode("utf-8")
            nonce, issued_at = credentials["nonce"], credentials["issued_at"]
            issued = self._fernet.extract_timestamp(token)
        except (UnicodeError, binascii.Error, InvalidToken, ValueError, TypeError, KeyError, AttributeError,
                RecursionError):
            raise _Refused(401, "invalid credentials") from None
        # Both compared in full, in constant time.
        same = hmac.compare_digest(client_id, self._client_id) & hmac.compare_digest(client_secret, self._client_secret)
        # The lifetime is checked on the token's own time, which the stated issue time must repeat.
        fresh = type(nonce) is str and len(nonce) in _NONCE_LENGTHS and type(issued_at) is int and issued_at == issued
        if not (same and fresh):
            raise _Refused(401, "invalid credentials")
        return client_id.decode("utf-8"), nonce

    def handle(self, message: Any) -> tuple[int, Any]:
        """Answer one decoded request: (HTTP status, JSON body)."""
        if not isinstance(message, dict) or not isinstance(message.get("payload"), dict):
            raise _Refused(400, "a request is {\"command\": ..., \"payload\": {...}}")
        command, payload = message.get("command"), message["payload"]
        for name in _TEXTS:
            if payload.get(name) is not None and not isinstance(payload[name], str):
                raise _Refused(400, f"the payload's {name!r} is not a text")
        client_id, nonce = self._client_of(payload.get("data"))
        with self._lock:
            # A nonce is remembered for good: past the token's lifetime its token is refused anyway.
            if nonce in self._nonces:
                raise _Refused(401, "credentials already used")
            if len(self.received) >= self.max_requests:
                raise _Refused(503, "request limit reached")
            self._nonces.add(nonce)
            answer = self._COMMANDS.get(command) if isinstance(command, str) else None
            self.received.append(Received(command, payload, 404 if answer is None else 200, client_id))
            if answer is None:
                raise _Refused(404, "unknown command")
            return 200, answer(self, payload)

    # ---- the commands (payload -> response body)

    def _list_secrets(self, p):
        env = p.get("env_name")
        stored = self.secrets.get(env, {})
        entries = [{"name": name, "value": value if p.get("with_values") else None} for name, value in stored.items()]
        return {"status": "ok", "details": {"env_name": env, "secrets": entries}}

    def _create_secret(self, p):
        self.secrets.setdefault(p.get("env_name"), {})[p.get("secret_name")] = p.get("secret_value")
        return {"status": "ok"}

    def _delete_secret(self, p):
        found = self.secrets.get(p.get("env_name"), {}).pop(p.get("secret_name"), None) is not None
        return {"status": "ok" if found else "not_found"}

    def _env_create(self, p):
        env = {"env_name": p.get("env_name"), "env_uuid": str(uuid.uuid4()),
               "application_uuid": p.get("application_uuid"), "application_name": p.get("application_name")}
        self.environments[p.get("env_name")] = env
        return {"status": "created", **env}

    def _env_delete(self, p):
        found = self.environments.pop(p.get("env_name"), None) is not None
        return {"status": "deleted" if found else "not_found", "env_name": p.get("env_name")}

    def _env_list(self, p):
        envs = [{"env_name": e["env_name"], "env_uuid": e["env_uuid"]} for e in self.environments.values()]
        return {"status": "ok", "environments": envs}

    def _check_deploy_status(self, p):
        deployment = self.deployments.get(p.get("deployment_id"))
        status = deployment["status"] if deployment else "unknown"
        return {"status": "ok", "details": {"deployment_id": p.get("deployment_id"), "status": status}}

    def _list_deploys(self, p):
        listed = [d for d in self.deployments.values() if p.get("list_all") or d["status"] == "running"]
        return {"status": "ok", "details": {"deployments": listed}}

    def _destroy_deploy(self, p):
        found = self.deployments.pop(p.get("deployment_id"), None) is not None
        return {"status": "ok" if found else "not_found"}

    def _list_dependencies(self, p):
        env = p.get("env_name")
        names = self.dependencies.get(env, [])
        return {"status": "ok", "details": {"env_name": env, "dependencies": [{"name": n} for n in names]}}

    def _add_dependency(self, p):
        names = self.dependencies.setdefault(p.get("env_name"), [])
        if p.get("dependency_name") not in names:
            names.append(p.get("dependency_name"))
        return {"status": "ok"}

    def _remove_dependency(self, p):
        names = self.dependencies.get(p.get("env_name"), [])
        if p.get("dependency_name") in names:
            names.remove(p.get("dependency_name"))
            return {"status": "ok"}
        return {"status": "not_found"}

    def _add_basic_auth(self, p):
        self.basic_auth[p.get("env_name")] = (p.get("username"), p.get("password"))
        return {"status": "ok", "env_name": p.get("env_name"), "username": p.get("username"),
                "password": p.get("password")}

    def _get_basic_auth(self, p):
        if p.get("env_name") not in self.basic_auth:
            return {"status": "not_found", "env_name": p.get("env_name")}
        username, password = self.basic_auth[p.get("env_name")]
        return {"status": "ok", "env_name": p.get("env_name"), "username": username, "password": password}

    def _remove_basic_auth(self, p):
        found = self.basic_auth.pop(p.get("env_name"), None) is not None
        return {"status": "ok" if found else "not_found"}

    def _add_allowlist_ip(self, p):
        addresses = self.allowlists.setdefault(p.get("env_name"), [])
        if p.get("ip_address") not in addresses:
            addresses.append(p.get("ip_address"))
        return {"status": "ok"}

    def _remove_allowlist_ip(self, p):
        addresses = self.allowlists.get(p.get("env_name"), [])
        if p.get("ip_address") in addresses:
            addresses.remove(p.get("ip_address"))
            return {"status": "ok"}
        return {"status": "not_found"}

    def _expose_db(self, p):
        return {"status": "ok", "details": {"host": HOST, "port": 5432,
                                            "database": p.get("application_name") or p.get("env_name"),
                                            "allowed_ip": p.get("ip_address")}}

    def _monitoring_info(self, p):
        env = p.get("env_name")
        metrics = {"requests": len(self.received), "secrets": len(self.secrets.get(env, {})),
                   "allowlisted_ips": len(self.allowlists.get(env, []))}
        return {"status": "ok", "env_name": env, "metrics": metrics}

    def _create_session(self, p):
        session_id = secrets.token_hex(16)
        self.sessions.add(session_id)
        return {"status": "ok", "details": {"session_id": session_id, "expires_in": 3600}}

    _COMMANDS = {
        "ListSecrets": _list_secrets,
        "CreateSecret": _create_secret,
        "DeleteSecret": _delete_secret,
        "EnvCreate": _env_create,
        "EnvDelete": _env_delete,
        "EnvList": _env_list,
        "CheckDeployStatus": _check_deploy_status,
        "ListDeploys": _list_deploys,
        "DestroyAppDeploy": _destroy_deploy,
        "ListApplicationDependencies": _list_dependencies,
        "AddApplicationDependency": _add_dependency,
        "RemoveApplicationDependency": _remove_dependency,
        "AddBasicAuth": _add_basic_auth,
        "GetBasicAuthCredentials": _get_basic_auth,
        "RemoveBasicAuth": _remove_basic_auth,
        "AddAllowlistIP": _add_allowlist_ip,
        "RemoveAllowlistIP": _remove_allowlist_ip,
        "ExposeApplicationDB": _expose_db,
        "GetMonitoringInfo": _monitoring_info,
        "CreateClientSession": _create_session,
    }


class _Server:
    """The listening socket, a thread for each connection, and each connection's deadline."""

    def __init__(self, service: CloudServiceStandin):
        self.service = service
        self.listener = socket.create_server((HOST, 0))
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        self.name = f"cloud-service-standin:{self.port}"
        # stop() writes to one end to wake the serving thread at once.
        self._stopped = False
        self._wake, self._waker = socket.socketpair()
        self._open: dict[socket.socket, float] = {}  # connection -> its deadline
        self._threads: list[threading.Thread] = []
        self._lock = threading.Lock()

    def serve(self, ends: float) -> None:
        try:
            with selectors.DefaultSelector() as selector:
                selector.register(self.listener, selectors.EVENT_READ)
                selector.register(self._wake, selectors.EVENT_READ)
                while not self._stopped and (left := ends - time.monotonic()) > 0:
                    if any(key.fileobj is self.listener for key, _ in selector.select(min(left, _TICK))):
                        with contextlib.suppress(BlockingIOError):
                            self._open_connection(*self.listener.accept())
                    self._hang_up(time.monotonic())
        finally:
            self.listener.close()
            self._hang_up(math.inf)
            for thread in self._threads:
                thread.join()
            self._wake.close()
            self._waker.close()

    def stop(self) -> None:
        self._stopped = True
        with contextlib.suppress(OSError):  # closed: the service has stopped already
            self._waker.send(b"x")

    def _open_connection(self, connection: socket.socket, address) -> None:
        self._threads = [thread for thread in self._threads if thread.is_alive()]
        with self._lock:
            if len(self._open) >= self.service.max_connections:
                connection.close()
                return
            self._open[connection] = time.monotonic() + self.service.request_timeout
        thread = threading.Thread(target=self._answer, args=(connection, address), name=f"{self.name}:connection",
                                  daemon=True)
        self._threads.append(thread)
        thread.start()

    def _answer(self, connection: socket.socket, address) -> None:
        try:
            connection.settimeout(self.service.request_timeout)
            _Handler(connection, address, self)
        except Exception:
            # A client that hung up, or that was hung up on at its deadline: nothing to answer, nothing to print.
            pass
        finally:
            with self._lock:
                del self._open[connection]
            connection.close()

    def _hang_up(self, now: float) -> None:
        """Shut down every connection whose deadline is past (every one for ``math.inf``).

        Its thread's pending read or write returns at once, and the thread ends.
        """
        with self._lock:
            for connection, deadline in self._open.items():
                if deadline <= now:
                    with contextlib.suppress(OSError):
                        connection.shutdown(socket.SHUT_RDWR)


class _Handler(BaseHTTPRequestHandler):
    server_version = "CloudServiceStandin"
    sys_version = ""

    def do_POST(self):
        service: CloudServiceStandin = self.server.service
        try:
            length = self.headers.get("Content-Length")
            if length is None:
                raise _Refused(411, "a Content-Length is required")
            if not _CONTENT_LENGTH.fullmatch(length):
                raise _Refused(400, "bad Content-Length")
            if int(length) > service.max_body_bytes:
                raise _Refused(413, "request too large")
            raw = self.rfile.read(int(length))
            try:
                message = json.loads(raw)
            except (ValueError, RecursionError):
                raise _Refused(400, "the request is not JSON") from None
            status, body = service.handle(message)
        except _Refused as refused:
            status, body = refused.status, {"error": refused.message}
        self._send(status, body)

    def _refuse_method(self):
        self._send(405, {"error": "only POST is served"})

    do_GET = do_PUT = do_DELETE = do_PATCH = do_HEAD = _refuse_method

    def send_error(self, code, message=None, explain=None):
        # A request line or headers refused before any command was read: answered in JSON too.
        self.close_connection = True
        self._send(code, {"error": message or self.responses.get(code, ("refused",))[0]})

    def _send(self, status: int, body: Any) -> None:
        data = json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def log_message(self, format, *args):
        # Quiet: requests carry credentials and secrets.
        pass
