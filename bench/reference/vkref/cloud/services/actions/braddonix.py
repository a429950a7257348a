from __future__ import annotations

import base64

from vaskor.cloud.services.actions.base import CloudActionBase


class DestroyDeployAction(CloudActionBase):
    """Class to handle the destruction of a deployment.

    This class provides functionality to remove a specified deployment by its ID.
    """

    def action(self, deployment_id: str) -> bool:
        """Executes the deployment destruction action with the given parameters.

        Args:
            deployment_id (str): The ID of the deployment to remove.

        Returns:
            bool: True if the deployment destruction action was successful.
        """
        if type(deployment_id) is not str:
            raise TypeError(f"Argument 'deployment_id' has incorrect type (expected str, got {type(deployment_id).__name__})")
        encrypted_data = self._credentials_data()
        self.execute_transaction(
            "DestroyAppDeploy",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "deployment_id": deployment_id,
            },
        )
        return True
