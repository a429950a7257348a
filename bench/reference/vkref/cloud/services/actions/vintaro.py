from __future__ import annotations

import base64

from vaskor.cloud.models.base import ListSecretsDetails
from vaskor.cloud.services.actions.base import CloudActionBase


class ListSecretsAction(CloudActionBase):
    """Class to handle the listing of secrets.

    This class provides functionality to list secrets for a given environment and application.
    """

    def action(
        self,
        env_name: str,
        application_uuid: str | None = None,
        application_name: str | None = None,
        *,
        with_values: bool = False,
    ) -> ListSecretsDetails:
        """Executes the action to list secrets with the given parameters.

        Args:
            env_name (str): The name of the environment.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.
            application_name (str | None, optional): The name of the application. Defaults to None.
            with_values (bool, optional): Whether to include the values of the secrets. Defaults to False.

        Returns:
            ListSecretsDetails: The details of the listed secrets.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "ListSecrets",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
                "with_values": with_values,
            },
        )
        return ListSecretsDetails(**response_data["details"])
