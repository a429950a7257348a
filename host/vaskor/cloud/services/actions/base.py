"""Transport base of the cloud actions.

An action sends one command: ``execute_transaction(command, payload)`` posts
``{"command": ..., "payload": ...}`` as JSON to ``settings.CLOUD_SERVICE_URL``
and returns the decoded JSON response. The payload's "data" entry carries the
client's credentials as ``_credentials_data()`` made them: a Fernet token,
made with the key in ``settings.CLOUD_SERVICE_KEY``, of the client's id and
secret, a fresh random nonce and the token's issue time. The service takes a
nonce once, so a token that is overheard cannot be sent again.

The address is ``https://`` (certificates and host name checked), or plain
``http://`` to a loopback address only; it holds no user name or password.
``settings.CLOUD_SERVICE_TIMEOUT`` (seconds) is a deadline for the whole
exchange: connecting, sending, and reading the whole response. HTTP/1.1 is
read by h11, a strict parser that leaves the socket to us, so the deadline
holds whatever pace the service answers at; redirects are reported as their
status, never followed, and no proxy is used.

Every failure raises ``CloudServiceError``, whose message names the command
and what failed, with the HTTP status when the service answered. It never
holds the address's credentials, the key, the token or the payload.
"""

from __future__ import annotations

import functools
import ipaddress
import json
import secrets
import socket
import ssl
import time
import urllib.parse
from dataclasses import dataclass
from typing import Any

import h11
from cryptography.fernet import Fernet

from vaskor.configs.main import settings

# A response larger than this is refused rather than read whole.
MAX_RESPONSE_BYTES = 1 << 20
# Bytes asked of the socket at a time.
_RECEIVE_BYTES = 64 * 1024


class CloudServiceError(Exception):
    """A cloud command that could not be sent or that the service refused."""

    def __init__(self, message: str, *, command: str | None = None, status: int | None = None):
        super().__init__(message)
        self.command = command
        self.status = status


@dataclass(frozen=True)
class _Address:
    tls: bool
    host: str
    port: int
    netloc: str  # the Host header
    target: str  # path and query


def _is_loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def _address(url: Any) -> _Address | str:
    """The address that ``url`` names, or why it is not used (a text that never repeats the address)."""
    if not isinstance(url, str):
        return "is not an http(s) address"
    try:
        parts = urllib.parse.urlsplit(url)
    except ValueError:
        return "is not a valid address"
    if parts.scheme not in ("http", "https"):
        return "is not an http(s) address"
    # Checked before the port is read: the texts of the port's errors would repeat what stands before it.
    if "@" in parts.netloc:
        return "holds a user name or password"
    try:
        port = parts.port
    except ValueError:
        return "is not a valid address"
    if not parts.hostname:
        return "is not a valid address"
    tls = parts.scheme == "https"
    if not tls and not _is_loopback(parts.hostname):
        # The request body holds the credentials: in clear text only to this machine.
        return "is plain http to a host that is not a loopback address (https is required)"
    target = (parts.path or "/") + (f"?{parts.query}" if parts.query else "")
    try:
        h11.Request(method="POST", target=target, headers=[("Host", parts.netloc)])
    except h11.LocalProtocolError:
        return "is not a valid address"
    return _Address(tls, parts.hostname, port or (443 if tls else 80), parts.netloc, target)


class _Deadline:
    def __init__(self, seconds: float):
        self.seconds = seconds
        self._end = time.monotonic() + seconds

    def left(self) -> float:
        left = self._end - time.monotonic()
        if left <= 0:
            raise TimeoutError
        return left


class _BadBody(Exception):
    """The service answered a status and headers, then a body that is not read: ``what`` it was."""

    def __init__(self, status: int, what: str):
        self.status = status
        self.what = what


@functools.cache
def _tls() -> ssl.SSLContext:
    # Certificates and host names are checked against the system's authorities.
    return ssl.create_default_context()


def _connect(address: _Address, deadline: _Deadline) -> socket.socket:
    sock = socket.create_connection((address.host, address.port), timeout=deadline.left())
    if not address.tls:
        return sock
    try:
        # The handshake keeps one deadline over all its reads and writes.
        sock.settimeout(deadline.left())
        return _tls().wrap_socket(sock, server_hostname=address.host)
    except BaseException:
        sock.close()
        raise


def _exchange(sock: socket.socket, address: _Address, body: bytes, deadline: _Deadline) -> tuple[int, bytes]:
    """Post ``body`` and read the response: (status, body), a status outside 2xx with no body read."""
    connection = h11.Connection(h11.CLIENT)
    head = h11.Request(method="POST", target=address.target, headers=[
        ("Host", address.netloc), ("Content-Type", "application/json"), ("Accept", "application/json"),
        ("Content-Length", str(len(body))), ("Connection", "close")])
    sock.settimeout(deadline.left())
    # sendall holds its timeout over the whole send.
    sock.sendall(connection.send(head) + connection.send(h11.Data(data=body)) + connection.send(h11.EndOfMessage()))
    status, received = None, bytearray()
    while True:
        try:
            event = connection.next_event()
        except h11.RemoteProtocolError:
            if status is None:
                raise
            raise _BadBody(status, "an incomplete response") from None
        if event is h11.NEED_DATA:
            # Each read gets what is left of the deadline, so no pace of answering outlasts it.
            sock.settimeout(deadline.left())
            connection.receive_data(sock.recv(_RECEIVE_BYTES))
        elif isinstance(event, h11.Response):
            status = event.status_code
            if not 200 <= status < 300:
                return status, b""
        elif isinstance(event, h11.Data):
            received += event.data
            if len(received) > MAX_RESPONSE_BYTES:
                raise _BadBody(status, f"a response over {MAX_RESPONSE_BYTES} bytes")
        elif isinstance(event, h11.EndOfMessage):
            return status, bytes(received)
        elif isinstance(event, h11.ConnectionClosed):
            raise h11.RemoteProtocolError("closed before a response")
        # Anything else is an informational (1xx) response: the real one follows.


class CloudActionBase:
    """Base of every cloud action: credentials and the transport of one command.

    ``client_id`` and ``client_secret`` default to the settings of the same
    names (``CLOUD_CLIENT_ID``, ``CLOUD_CLIENT_SECRET``), read at each call.
    """

    def __init__(self, client_id: str | None = None, client_secret: str | None = None):
        self._client_id = client_id
        self._client_secret = client_secret

    def __repr__(self) -> str:
        return f"<{type(self).__name__}>"

    def _credentials_data(self) -> bytes:
        """The client's credentials for one command, encrypted with the configured key (a Fernet token).

        Each token carries a nonce of its own and its issue time: the service
        accepts it once, within its lifetime.
        """
        key = settings.CLOUD_SERVICE_KEY
        if not key:
            raise CloudServiceError("no cloud service key is configured (settings.CLOUD_SERVICE_KEY)")
        client_id = self._client_id if self._client_id is not None else settings.CLOUD_CLIENT_ID
        client_secret = self._client_secret if self._client_secret is not None else settings.CLOUD_CLIENT_SECRET
        if not client_id or not client_secret:
            raise CloudServiceError(
                "no cloud client credentials are configured (settings.CLOUD_CLIENT_ID, settings.CLOUD_CLIENT_SECRET)")
        issued_at = int(time.time())
        credentials = json.dumps({"client_id": client_id, "client_secret": client_secret,
                                  "nonce": secrets.token_hex(16), "issued_at": issued_at}).encode("utf-8")
        return Fernet(key).encrypt_at_time(credentials, issued_at)

    def execute_transaction(self, command: str, payload: dict[str, Any]) -> Any:
        """Send one command to the cloud service and return its decoded JSON response."""
        address = _address(settings.CLOUD_SERVICE_URL)
        if isinstance(address, str):
            raise CloudServiceError(f"cloud command {command!r} not sent: settings.CLOUD_SERVICE_URL {address}",
                                    command=command)
        timeout = settings.CLOUD_SERVICE_TIMEOUT
        if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout > 0:
            raise CloudServiceError(
                f"cloud command {command!r} not sent: settings.CLOUD_SERVICE_TIMEOUT is not a positive number",
                command=command)
        try:
            body = json.dumps({"command": command, "payload": payload}).encode("utf-8")
        except (TypeError, ValueError, RecursionError) as error:
            # json names the type that it cannot encode, not the value.
            raise CloudServiceError(f"cloud command {command!r} not sent: {error}", command=command) from None
        status, raw = _send(command, address, body, _Deadline(timeout))
        if not 200 <= status < 300:
            raise CloudServiceError(f"cloud command {command!r} failed with HTTP status {status}",
                                    command=command, status=status)
        if not raw:
            return None
        try:
            return json.loads(raw)
        except (ValueError, RecursionError):
            failed = f"HTTP status {status} with a response that is not JSON"
        raise CloudServiceError(f"cloud command {command!r}: {failed}", command=command, status=status)


def _send(command: str, address: _Address, body: bytes, deadline: _Deadline) -> tuple[int, bytes]:
    """Post ``body`` to ``address``: (status, response body), or CloudServiceError."""
    # The texts say what failed and never carry what either side sent, nor the errors that they
    # come from (a parser's error may quote the response, which may quote the request).
    status, connected = None, False
    try:
        with _connect(address, deadline) as sock:
            connected = True
            return _exchange(sock, address, body, deadline)
    except TimeoutError:
        failed = f"no complete response within {deadline.seconds:g} s"
    except _BadBody as error:
        status, failed = error.status, f"HTTP status {error.status} with {error.what}"
    except h11.ProtocolError:
        failed = "the answer is not an HTTP response"
    except OSError as error:
        reason = error.strerror or type(error).__name__
        failed = (f"the connection to the cloud service broke ({reason})" if connected
                  else f"the cloud service is unreachable ({reason})")
    prefix = f"cloud command {command!r}" + (": " if status is not None else " failed: ")
    raise CloudServiceError(prefix + failed, command=command, status=status)
