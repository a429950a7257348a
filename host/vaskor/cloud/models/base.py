"""Response models of the cloud service.

Each model takes the members of one response (or of its "details" member) as
keyword arguments. Every field has a default, so an empty response builds a
model, and members the service adds later are kept rather than refused.
Secret values (secret contents, basic-authentication passwords) are held as
``SecretStr``: they do not show in a repr or a log line; read them with
``get_secret_value()``. A response that a model refuses raises pydantic's
ValidationError without the refused values: where a secret is malformed, its
value is what would have been shown.
"""

from __future__ import annotations

from typing import Any

from pydantic import BaseModel, ConfigDict, SecretStr


class _Response(BaseModel):
    model_config = ConfigDict(extra="allow", hide_input_in_errors=True)


class SecretEntry(_Response):
    name: str
    value: SecretStr | None = None


class ListSecretsDetails(_Response):
    """Details of a secrets listing."""

    env_name: str | None = None
    secrets: list[SecretEntry] = []


class AddBasicAuthResponse(_Response):
    """Basic authentication of an environment, as added or as fetched."""

    status: str | None = None
    env_name: str | None = None
    username: str | None = None
    password: SecretStr | None = None


class DependencyEntry(_Response):
    name: str


class ListDependenciesDetails(_Response):
    """Details of an application's dependency listing."""

    env_name: str | None = None
    dependencies: list[DependencyEntry] = []


class GetMonitoringInfoResponse(_Response):
    """Monitoring information of an environment."""

    status: str | None = None
    env_name: str | None = None
    metrics: dict[str, Any] = {}


class CreateEnvResponse(_Response):
    """An environment as created (or deleted)."""

    status: str | None = None
    env_name: str | None = None
    env_uuid: str | None = None
    application_uuid: str | None = None
    application_name: str | None = None


class EnvironmentEntry(_Response):
    env_name: str
    env_uuid: str | None = None


class ListEnvsResponse(_Response):
    """An application's environments."""

    status: str | None = None
    environments: list[EnvironmentEntry] = []


class UpdateDeployStatusResponse(_Response):
    """Status of one deployment."""

    deployment_id: str | None = None
    status: str | None = None


class DeploymentEntry(_Response):
    deployment_id: str
    status: str | None = None
    env_name: str | None = None


class ListDeployResponse(_Response):
    """Details of a deployments listing."""

    deployments: list[DeploymentEntry] = []


class CreateSessionDetails(_Response):
    """A new client session."""

    session_id: str | None = None
    expires_in: int | None = None
