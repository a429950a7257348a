from __future__ import annotations

import base64

from vaskor.cloud.models.base import ListEnvsResponse
from vaskor.cloud.services.actions.base import CloudActionBase


class ListEnvsAction(CloudActionBase):
    """Class to handle the listing of environments.

    This class provides functionality to list environments for a given application.
    """

    def action(self, *, application_name: str | None = None, application_uuid: str | None = None) -> ListEnvsResponse:
        """Executes the action to list environments with the given parameters.

        Args:
            application_name (str | None, optional): The name of the application. Defaults to None.
            application_uuid (str | None, optional): The UUID of the application. Defaults to None.

        Returns:
            ListEnvsResponse: The response containing the list of environments.
        """
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "EnvList",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return ListEnvsResponse(**response_data)
