from __future__ import annotations

import base64

from vaskor.cloud.models.base import ListDeployResponse
from vaskor.cloud.services.actions.base import CloudActionBase


class ListDeploysAction(CloudActionBase):
    """Class to handle the listing of deployments.

    This class provides functionality to list deployments for a given environment.
    """

    def action(self, *, list_all: bool = True) -> ListDeployResponse:
        """Executes the action to list deployments with the given parameters.

        Args:
            list_all (bool, optional): Whether to list all deployments. Defaults to True.

        Returns:
            ListDeployResponse: The response containing the list of deployments.
        """
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "ListDeploys",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "list_all": list_all,
            },
        )
        return ListDeployResponse(**response_data["details"])
