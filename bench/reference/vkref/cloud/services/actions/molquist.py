from __future__ import annotations

import base64

from vaskor.cloud.models.base import CreateEnvResponse
from vaskor.cloud.services.actions.base import CloudActionBase


class CreateEnvAction(CloudActionBase):
    """Class to handle the creation of an environment action."""

    def action(
        self,
        *,
        env_name: str,
        application_name: str | None = None,
        application_uuid: str | None = None,
    ) -> CreateEnvResponse:
        """Executes the environment creation action with the given parameters.

        Args:
            env_name (str): The name of the environment to create.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            CreateEnvResponse: The response model containing the details of the created environment.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "EnvCreate",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return CreateEnvResponse(**response_data)
