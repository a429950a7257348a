from __future__ import annotations

import base64

from vaskor.cloud.services.actions.base import CloudActionBase


class DeleteSecretAction(CloudActionBase):
    """Class to handle the deletion of a secret.

    This class provides functionality to remove a specified secret for a given environment and application.
    """

    def action(
        self,
        secret_name: str,
        env_name: str,
        application_uuid: str | None = None,
        application_name: str | None = None,
    ) -> bool:
        """Executes the secret deletion action with the given parameters.

        Args:
            secret_name (str): The name of the secret to delete.
            env_name (str): The name of the environment.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.
            application_name (str | None, optional): The name of the application. Defaults to None.

        Returns:
            bool: True if the secret deletion action was successful.
        """
        if type(secret_name) is not str:
            raise TypeError(f"Argument 'secret_name' has incorrect type (expected str, got {type(secret_name).__name__})")
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        self.execute_transaction(
            "DeleteSecret",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "secret_name": secret_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return True
