"""A local stand-in of the cloud service, for tests and demos.

It listens on 127.0.0.1 only, on a free port, and answers the twenty commands
of the cloud actions with plausible responses kept in memory. Every request
must be a JSON object ``{"command": ..., "payload": {...}}`` whose payload
"data" is the Base64 text of a Fernet token (made with the service's key) of
``{"client_id": ..., "client_secret": ...}``; anything else is refused (400,
401, 404, 405, 411, 413). Requests are served one at a time, with a socket
timeout, a size limit and a request limit, and the service stops by itself
after ``lifetime`` seconds. What it was sent is kept in ``received``.

    key = Fernet.generate_key()
    with CloudServiceStandin(key, "client", "s3cret") as service:
        settings.CLOUD_SERVICE_URL = service.url
        ...
"""

from __future__ import annotations

import base64
import binascii
import hmac
import json
import secrets
import threading
import uuid
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, HTTPServer
from typing import Any

from cryptography.fernet import Fernet, InvalidToken

HOST = "127.0.0.1"


@dataclass
class Received:
    """One request as the service read it."""

    command: Any
    payload: Any
    status: int
    client_id: str | None  # the authenticated client, None when refused


class _Refused(Exception):
    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status
        self.message = message


class CloudServiceStandin:
    def __init__(self, key: bytes | str, client_id: str, client_secret: str, *, max_body_bytes: int = 64 * 1024,
                 request_timeout: float = 5.0, lifetime: float = 60.0, max_requests: int = 10_000,
                 token_ttl: int = 300):
        self._fernet = Fernet(key)
        self._client_id = client_id.encode("utf-8")
        self._client_secret = client_secret.encode("utf-8")
        self.max_body_bytes = max_body_bytes
        self.request_timeout = request_timeout
        self.lifetime = lifetime
        self.max_requests = max_requests
        self.token_ttl = token_ttl
        self.received: list[Received] = []
        self._server: HTTPServer | None = None
        self._thread: threading.Thread | None = None
        self._timer: threading.Timer | None = None
        self._lock = threading.Lock()
        self._reset_state()

    # ---- lifecycle

    @property
    def url(self) -> str:
        if self._server is None:
            raise RuntimeError("the cloud service stand-in is not running")
        return f"http://{HOST}:{self._server.server_address[1]}/"

    def start(self) -> CloudServiceStandin:
        service = self

        class Handler(_Handler):
            timeout = service.request_timeout

        server = HTTPServer((HOST, 0), Handler)
        server.service = service
        self._server = server
        self._thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                                        name="cloud-service-standin", daemon=True)
        self._thread.start()
        # Stops by itself, whatever its user does.
        self._timer = threading.Timer(self.lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()
        return self

    def stop(self) -> None:
        with self._lock:
            server, self._server = self._server, None
            timer, self._timer = self._timer, None
        if timer is not None and timer is not threading.current_thread():
            timer.cancel()
        if server is not None:
            server.shutdown()
            server.server_close()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join(timeout=5)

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

    def _client_of(self, data: Any) -> str:
        if not isinstance(data, str):
            raise _Refused(401, "invalid credentials")
        try:
            token = base64.b64decode(data.encode("ascii"), validate=True)
            credentials = json.loads(self._fernet.decrypt(token, ttl=self.token_ttl))
            client_id = credentials["client_id"].encode("utf-8")
            client_secret = credentials["client_secret"].encode("utf-8")
        except (UnicodeError, binascii.Error, InvalidToken, ValueError, TypeError, KeyError, AttributeError):
            raise _Refused(401, "invalid credentials") from None
        # Both compared in full, in constant time.
        same = hmac.compare_digest(client_id, self._client_id) & hmac.compare_digest(client_secret, self._client_secret)
        if not same:
            raise _Refused(401, "invalid credentials")
        return client_id.decode("utf-8")

    def handle(self, message: Any) -> tuple[int, Any]:
        """Answer one decoded request: (HTTP status, JSON body)."""
        if not isinstance(message, dict) or not isinstance(message.get("payload"), dict):
            raise _Refused(400, "a request is {\"command\": ..., \"payload\": {...}}")
        command, payload = message.get("command"), message["payload"]
        record = Received(command, payload, 0, None)
        with self._lock:
            self.received.append(record)
        try:
            record.client_id = self._client_of(payload.get("data"))
            answer = self._COMMANDS.get(command) if isinstance(command, str) else None
            if answer is None:
                raise _Refused(404, "unknown command")
            with self._lock:
                body = answer(self, payload)
        except _Refused as refused:
            record.status = refused.status
            raise
        record.status = 200
        return 200, body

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


class _Handler(BaseHTTPRequestHandler):
    server_version = "CloudServiceStandin"
    sys_version = ""

    def do_POST(self):
        service: CloudServiceStandin = self.server.service
        try:
            if len(service.received) >= service.max_requests:
                raise _Refused(503, "request limit reached")
            length = self.headers.get("Content-Length")
            if length is None:
                raise _Refused(411, "a Content-Length is required")
            if not length.isdigit():
                raise _Refused(400, "bad Content-Length")
            if int(length) > service.max_body_bytes:
                raise _Refused(413, "request too large")
            raw = self.rfile.read(int(length))
            try:
                message = json.loads(raw)
            except ValueError:
                raise _Refused(400, "the request is not JSON") from None
            status, body = service.handle(message)
        except _Refused as refused:
            status, body = refused.status, {"error": refused.message}
        self._send(status, body)

    def _refuse_method(self):
        self._send(405, {"error": "only POST is served"})

    do_GET = do_PUT = do_DELETE = do_PATCH = do_HEAD = _refuse_method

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
