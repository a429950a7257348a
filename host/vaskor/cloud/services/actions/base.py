"""Transport base of the cloud actions.

An action sends one command: ``execute_transaction(command, payload)`` posts
``{"command": ..., "payload": ...}`` as JSON to ``settings.CLOUD_SERVICE_URL``
and returns the decoded JSON response. The payload's "data" entry carries the
client's credentials as ``_credentials_data()`` made them: encrypted with the
Fernet key in ``settings.CLOUD_SERVICE_KEY``.

Failures raise ``CloudServiceError``, whose message names the command and,
when the service answered, the HTTP status. It never holds the credentials,
the key or the payload.
"""

from __future__ import annotations

import json
import urllib.error
import urllib.parse
import urllib.request
from typing import Any

from cryptography.fernet import Fernet

from vaskor.configs.main import settings

# A response larger than this is refused rather than read whole.
MAX_RESPONSE_BYTES = 1 << 20


class CloudServiceError(Exception):
    """A cloud command that could not be sent or that the service refused."""

    def __init__(self, message: str, *, command: str | None = None, status: int | None = None):
        super().__init__(message)
        self.command = command
        self.status = status


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    # The credentials travel in the request body: a redirect is reported as
    # its status, never followed to another address.
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


# The service is addressed directly (no proxy from the environment).
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), _NoRedirect)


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
        """The client's credentials, encrypted with the configured key (a Fernet token)."""
        key = settings.CLOUD_SERVICE_KEY
        if not key:
            raise CloudServiceError("no cloud service key is configured (settings.CLOUD_SERVICE_KEY)")
        client_id = self._client_id if self._client_id is not None else settings.CLOUD_CLIENT_ID
        client_secret = self._client_secret if self._client_secret is not None else settings.CLOUD_CLIENT_SECRET
        if not client_id or not client_secret:
            raise CloudServiceError(
                "no cloud client credentials are configured (settings.CLOUD_CLIENT_ID, settings.CLOUD_CLIENT_SECRET)")
        credentials = json.dumps({"client_id": client_id, "client_secret": client_secret}).encode("utf-8")
        return Fernet(key).encrypt(credentials)

    def execute_transaction(self, command: str, payload: dict[str, Any]) -> Any:
        """Send one command to the cloud service and return its decoded JSON response."""
        url = settings.CLOUD_SERVICE_URL
        if not url or urllib.parse.urlsplit(url).scheme not in ("http", "https"):
            raise CloudServiceError(
                f"cloud command {command!r} not sent: settings.CLOUD_SERVICE_URL is not an http(s) address",
                command=command)
        try:
            body = json.dumps({"command": command, "payload": payload}).encode("utf-8")
        except (TypeError, ValueError) as error:
            # json names the type that it cannot encode, not the value.
            raise CloudServiceError(f"cloud command {command!r} not sent: {error}", command=command) from None
        request = urllib.request.Request(
            url, data=body, method="POST",
            headers={"Content-Type": "application/json", "Accept": "application/json"})
        try:
            with _opener.open(request, timeout=settings.CLOUD_SERVICE_TIMEOUT) as response:
                status = response.status
                raw = response.read(MAX_RESPONSE_BYTES + 1)
        except urllib.error.HTTPError as error:
            error.close()
            raise CloudServiceError(
                f"cloud command {command!r} failed with HTTP status {error.code}",
                command=command, status=error.code) from None
        except (urllib.error.URLError, OSError) as error:
            reason = getattr(error, "reason", None) or type(error).__name__
            raise CloudServiceError(
                f"cloud command {command!r} failed: the cloud service is unreachable ({reason})",
                command=command) from None
        if len(raw) > MAX_RESPONSE_BYTES:
            raise CloudServiceError(
                f"cloud command {command!r}: HTTP status {status} with a response over {MAX_RESPONSE_BYTES} bytes",
                command=command, status=status)
        if not raw:
            return None
        try:
            return json.loads(raw)
        except ValueError:
            raise CloudServiceError(
                f"cloud command {command!r}: HTTP status {status} with a response that is not JSON",
                command=command, status=status) from None
