from __future__ import annotations

import base64

from vaskor.cloud.models.base import CreateSessionDetails
from vaskor.cloud.services.actions.base import CloudActionBase


class CreateSessionAction(CloudActionBase):
    """Class to handle the creation of a client session."""

    def action(self, encrypted_data: bytes) -> CreateSessionDetails:
        """Executes the client session creation action with the given encrypted data.

        Args:
            encrypted_data (bytes): The encrypted data required for session creation.

        Returns:
            CreateSessionDetails: The response model with the details of the created session.
        """
        if type(encrypted_data) is not bytes:
            raise TypeError(f"Argument 'encrypted_data' has incorrect type (expected bytes, got {type(encrypted_data).__name__})")
        response_data = self.execute_transaction(
            "CreateClientSession",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
            },
        )
        return CreateSessionDetails(**response_data["details"])
