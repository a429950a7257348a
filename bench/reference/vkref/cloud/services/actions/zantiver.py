from __future__ import annotations

import base64

from vaskor.cloud.models.base import UpdateDeployStatusResponse
from vaskor.cloud.services.actions.base import CloudActionBase


class UpdateDeployAction(CloudActionBase):
    """Class to handle the update of deployment status.

    This class provides functionality to update the status of a deployment using the given deployment ID.
    """

    def action(self, deployment_id: str) -> UpdateDeployStatusResponse:
        """Updates the status of a deployment with the given deployment ID.

        Args:
            deployment_id (str): The ID of the deployment to be updated.

        Returns:
            UpdateDeployStatusResponse: The response containing the updated deployment status.
        """
        if type(deployment_id) is not str:
            raise TypeError(f"Argument 'deployment_id' has incorrect type (expected str, got {type(deployment_id).__name__})")
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "CheckDeployStatus",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "deployment_id": deployment_id,
            },
        )
        return UpdateDeployStatusResponse(**response_data["details"])
