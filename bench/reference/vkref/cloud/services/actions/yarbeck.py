from __future__ import annotations

import base64
from typing import Any

from vaskor.cloud.services.actions.base import CloudActionBase


class ExposeDBAction(CloudActionBase):
    """Class to handle the exposure of a database.

    This class provides functionality to expose a database for a given environment and application.
    """

    def action(
        self,
        env_name: str,
        application_name: str | None = None,
        application_uuid: str | None = None,
        ip_address: str | None = None,
    ) -> dict[str, Any]:
        """Executes the database exposure action with the given parameters.

        Args:
            env_name (str): The name of the environment.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.
            ip_address (str | None, optional): The IP address to expose the database to. Defaults to None.

        Returns:
            dict[str, Any]: The response details of the database exposure.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "ExposeApplicationDB",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
                "ip_address": ip_address,
            },
        )
        details = response_data["details"]
        if details is not None and type(details) is not dict:
            raise TypeError(f"Expected dict, got {type(details).__name__}")
        return details
