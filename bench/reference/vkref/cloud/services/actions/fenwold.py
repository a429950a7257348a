from __future__ import annotations

import base64

from vaskor.cloud.models.base import AddBasicAuthResponse
from vaskor.cloud.services.actions.base import CloudActionBase


class GetBasicAuthCredentialsAction(CloudActionBase):
    """Class to handle the retrieval of basic authentication credentials.

    This class provides functionality to get basic authentication credentials for a given environment and application.
    """

    def action(
        self,
        env_name: str,
        application_name: str | None = None,
        application_uuid: str | None = None,
    ) -> AddBasicAuthResponse:
        """Executes the action to retrieve basic authentication credentials with the given parameters.

        Args:
            env_name (str): The name of the environment.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            AddBasicAuthResponse: The response containing the basic authentication credentials.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        response = self.execute_transaction(
            "GetBasicAuthCredentials",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return AddBasicAuthResponse(**response)
