from __future__ import annotations

import base64

from vaskor.cloud.models.base import AddBasicAuthResponse
from vaskor.cloud.services.actions.base import CloudActionBase


class AddBasicAuthAction(CloudActionBase):
    """Action class for adding basic authentication."""

    def action(
        self,
        env_name: str,
        username: str | None = None,
        password: str | None = None,
        application_name: str | None = None,
        application_uuid: str | None = None,
    ) -> AddBasicAuthResponse:
        """Executes the action to add basic authentication.

        Args:
            env_name (str): The name of the environment.
            username (str | None, optional): The username for basic authentication. Defaults to None.
            password (str | None, optional): The password for basic authentication. Defaults to None.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            AddBasicAuthResponse: The response containing the basic authentication details.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        response = self.execute_transaction(
            "AddBasicAuth",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "username": username,
                "password": password,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return AddBasicAuthResponse(**response)
