"""Compiled cloud actions against the same code written in plain Python in this
script, one action per result kind, over an in-process transport (constant
credential bytes, a canned response).  Prints time per call and the speed-up
(plain time / compiled time; above 1 means the compiled side is faster).

The first block builds the host's pydantic response models; the second binds
the model names to ``dict`` in both modules, which leaves the frame's own cost.
The transport methods and ``base64.b64encode`` are Python functions: the plain
code calls them inline in the interpreter's specialised loop, the compiled
frame through the C API, so most of an action's time is the same on both sides.
"""

import base64
import timeit
from typing import Any

from vaskor.cloud.models.base import CreateEnvResponse, ListSecretsDetails
from vaskor.cloud.services.actions import holbrin, molquist, vintaro, yarbeck
from vaskor.cloud.services.actions.base import CloudActionBase


# ---- plain Python equivalents -------------------------------------------------
def _incorrect(name, expected, value):
    return TypeError(f"Argument '{name}' has incorrect type (expected {expected}, got {type(value).__name__})")


class PyListSecretsAction(CloudActionBase):
    def action(self, env_name: str, application_uuid: str | None = None, application_name: str | None = None, *,
               with_values: bool = False) -> "ListSecretsDetails":
        if type(env_name) is not str:
            raise _incorrect("env_name", "str", env_name)
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "ListSecrets",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
                "with_values": with_values,
            },
        )
        return ListSecretsDetails(**response_data["details"])


class PyCreateEnvAction(CloudActionBase):
    def action(self, *, env_name: str, application_name: str | None = None,
               application_uuid: str | None = None) -> "CreateEnvResponse":
        if type(env_name) is not str:
            raise _incorrect("env_name", "str", env_name)
        encrypted_data = self._credentials_data()
        response_data = self.execute_transaction(
            "EnvCreate",
            {
                "data": base64.b64encode(encrypted_data).decode("utf-8"),
                "env_name": env_name,
                "application_uuid": application_uuid,
                "application_name": application_name,
            },
        )
        return CreateEnvResponse(**response_data)


class PyExposeDBAction(CloudActionBase):
    def action(self, env_name: str, application_name: str | None = None, application_uuid: str | None = None,
               ip_address: str | None = None) -> "dict[str, Any]":
        if type(env_name) is not str:
            raise _incorrect("env_name", "str", env_name)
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


class PyAddSecretAction(CloudActionBase):
    def action(self, secret_name: str, secret_value: str, env_name: str, application_uuid: str | None = None,
               application_name: str | None = None) -> bool:
        if type(secret_name) is not str:
            raise _incorrect("secret_name", "str", secret_name)
        if type(secret_value) is not str:
            raise _incorrect("secret_value", "str", secret_value)
        if type(env_name) is not str:
            raise _incorrect("env_name", "str", env_name)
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


# ---- the in-process transport --------------------------------------------------
CREDENTIALS = b"gAAAAABm-in-process-credential-token-0123456789abcdef"


def in_process(cls, response):
    class InProcess(cls):
        def _credentials_data(self):
            return CREDENTIALS

        def execute_transaction(self, command, payload):
            return response

    return InProcess()


SECRETS = {"status": "ok", "details": {"env_name": "prod", "secrets": []}}
ENV = {"status": "created", "env_name": "prod", "env_uuid": "u-1"}
EXPOSED = {"status": "ok", "details": {"host": "127.0.0.1", "port": 5432}}
ACK = {"status": "ok"}


def bench(label, compiled, plain, number):
    # best of 5 runs, per call
    c = min(timeit.repeat(compiled, number=number, repeat=5)) / number
    p = min(timeit.repeat(plain, number=number, repeat=5)) / number
    print(f"{label:<52} compiled {c * 1e9:9.1f} ns   plain {p * 1e9:9.1f} ns   speed-up {p / c:5.2f}x")


def run(n):
    secrets, py_secrets = in_process(vintaro.ListSecretsAction, SECRETS), in_process(PyListSecretsAction, SECRETS)
    env, py_env = in_process(molquist.CreateEnvAction, ENV), in_process(PyCreateEnvAction, ENV)
    expose, py_expose = in_process(yarbeck.ExposeDBAction, EXPOSED), in_process(PyExposeDBAction, EXPOSED)
    ack, py_ack = in_process(holbrin.AddSecretAction, ACK), in_process(PyAddSecretAction, ACK)
    bench("details model    ListSecretsAction.action", lambda: secrets.action("prod", with_values=True),
          lambda: py_secrets.action("prod", with_values=True), n)
    bench("response model   CreateEnvAction.action", lambda: env.action(env_name="prod", application_name="shop"),
          lambda: py_env.action(env_name="prod", application_name="shop"), n)
    bench("details dict     ExposeDBAction.action", lambda: expose.action("prod", "shop", None, "10.0.0.1"),
          lambda: py_expose.action("prod", "shop", None, "10.0.0.1"), n)
    bench("acknowledgement  AddSecretAction.action", lambda: ack.action("TOKEN", "value", "prod"),
          lambda: py_ack.action("TOKEN", "value", "prod"), n)


def main():
    global ListSecretsDetails, CreateEnvResponse
    print("with the host's response models:")
    run(100_000)
    print("with the models bound to dict (the frame's own cost):")
    models = ListSecretsDetails, CreateEnvResponse
    ListSecretsDetails = CreateEnvResponse = vintaro.ListSecretsDetails = molquist.CreateEnvResponse = dict
    try:
        run(200_000)
    finally:
        ListSecretsDetails, CreateEnvResponse = models
        vintaro.ListSecretsDetails, molquist.CreateEnvResponse = models


if __name__ == "__main__":
    main()
