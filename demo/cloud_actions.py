"""Cloud actions against a local cloud-service stand-in, over real HTTP.

A fresh Fernet key and client credentials are made for the run (nothing is
built in); the stand-in listens on 127.0.0.1 and stops by itself. The demo
creates an environment, stores and lists a secret, puts basic authentication
on the environment, exposes its database to one address and opens a client
session, printing each result.

Run: python3 demo/cloud_actions.py
"""

import secrets

from cryptography.fernet import Fernet

from vaskor.cloud.services.actions.holbrin import AddSecretAction
from vaskor.cloud.services.actions.kelmura import AddBasicAuthAction
from vaskor.cloud.services.actions.molquist import CreateEnvAction
from vaskor.cloud.services.actions.skelmyr import CreateSessionAction
from vaskor.cloud.services.actions.vintaro import ListSecretsAction
from vaskor.cloud.services.actions.yarbeck import ExposeDBAction
from vaskor.configs.main import settings
from vaskor_cloud_standin import CloudServiceStandin

CLOUD_SETTINGS = ("CLOUD_SERVICE_URL", "CLOUD_SERVICE_KEY", "CLOUD_CLIENT_ID", "CLOUD_CLIENT_SECRET")


def main():
    key = Fernet.generate_key()
    client_secret = secrets.token_urlsafe(24)
    previous = {name: getattr(settings, name) for name in CLOUD_SETTINGS}
    with CloudServiceStandin(key, "demo-client", client_secret, lifetime=60) as service:
        settings.CLOUD_SERVICE_URL = service.url
        settings.CLOUD_SERVICE_KEY = key.decode()
        settings.CLOUD_CLIENT_ID = "demo-client"
        settings.CLOUD_CLIENT_SECRET = client_secret
        try:
            env = CreateEnvAction().action(env_name="staging", application_name="shop")
            print(f"created environment {env.env_name} ({env.status})")
            print(f"secret stored: {AddSecretAction().action('API_TOKEN', secrets.token_hex(8), 'staging')}")
            listed = ListSecretsAction().action("staging", with_values=True)
            print(f"secrets of staging: {[entry.name for entry in listed.secrets]}")
            auth = AddBasicAuthAction().action("staging", "admin", secrets.token_urlsafe(12))
            print(f"basic authentication for {auth.username}: {auth.password}")
            exposed = ExposeDBAction().action("staging", "shop", None, "127.0.0.1")
            print(f"database exposed: {exposed['database']} at {exposed['host']}:{exposed['port']}")
            session = CreateSessionAction().action(CreateSessionAction()._credentials_data())
            print(f"client session opened, expires in {session.expires_in} s")
            print(f"the service received: {[r.command for r in service.received]}")
        finally:
            for name, value in previous.items():
                setattr(settings, name, value)


if __name__ == "__main__":
    main()
