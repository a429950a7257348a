from __future__ import annotations

import base64

from vaskor.cloud.models.base import ListDependenciesDetails
from vaskor.cloud.services.actions.base import CloudActionBase


class ListDependenciesAction(CloudActionBase):
    """Class to handle the listing of application dependencies.

    This class provides functionality to list dependencies for a given environment and application.
    """

    def action(
        self,
        env_name: str,
        application_name: str | None = None,
        application_uuid: str | None = None,
    ) -> ListDependenciesDetails:
        """Executes the action to list application dependencies with the given parameters.

        Args:
            env_name (str): The name of the environment.
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            ListDependenciesDetails: The response containing the list of application dependencies.
        """
        if type(env_name) is not str:
            raise TypeError(f"Argument 'env_name' has incorrect type (expected str, got {type(env_name).__name__})")
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "ListApplicationDependencies",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return ListDependenciesDetails(**response_data["details"])
