from __future__ import annotations

import base64

from vaskor.cloud.services.actions.base import CloudActionBase


class AddAllowlistIPAction(CloudActionBase):
    """Action class for adding an IP address to the allowlist."""

    def action(
        self,
        env_name: str,
        ip_address: str | None = None,
        application_name: str | None = None,
        application_uuid: str | None = None,
    ) -> bool:
        """Executes the action to add an IP address to the allowlist.

        Args:
            env_name (str): The name of the environment.
            ip_address (str | None, optional): The IP address to add to the allowlist. Defaults to None.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            bool: True if the action was successful.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        self.execute_transaction(
            "AddAllowlistIP",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "ip_address": ip_address,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return True
