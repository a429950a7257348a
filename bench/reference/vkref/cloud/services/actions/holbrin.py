from __future__ import annotations

import base64

from vaskor.cloud.services.actions.base import CloudActionBase


class AddSecretAction(CloudActionBase):
    """Action class for adding a secret to an application."""

    def action(
        self,
        secret_name: str,
        secret_value: str,
        env_name: str,
        application_uuid: str | None = None,
        application_name: str | None = None,
    ) -> bool:
        """Executes the action to add a secret to an application.

        Args:
            secret_name (str): The name of the secret.
            secret_value (str): The value of the secret.
            env_name (str): The name of the environment.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.
            application_name (str | None, optional): The name of the application. Defaults to None.

        Returns:
            bool: True if the secret was added successfully.
        """
        if type(secret_name) is not str:
            raise TypeError(f"Argument 'secret_name' has incorrect type (expected str, got {type(secret_name).__name__})")
        if type(secret_value) is not str:
            raise TypeError(f"Argument 'secret_value' has incorrect type (expected str, got {type(secret_value).__name__})")
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        self.execute_transaction(
            "CreateSecret",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "secret_name": secret_name,
                "secret_value": secret_value,
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return True
