from __future__ import annotations

import base64

from vaskor.cloud.services.actions.base import CloudActionBase


class DeleteDepenencyAction(CloudActionBase):
    """Class to handle the deletion of an application dependency.

    This class provides functionality to remove a specified dependency for a given environment and application.
    """

    def action(
        self,
        dependency_name: str,
        env_name: str,
        application_name: str | None = None,
        application_uuid: str | None = None,
    ) -> bool:
        """Executes the application dependency deletion action with the given parameters.

        Args:
            dependency_name (str): The name of the dependency to remove.
            env_name (str): The name of the environment.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            bool: True if the application dependency deletion action was successful.
        """
        if type(dependency_name) is not str:
            raise TypeError(f"Argument 'dependency_name' has incorrect type (expected str, got {type(dependency_name).__name__})")
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        self.execute_transaction(
            "RemoveApplicationDependency",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "dependency_name": dependency_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return True
