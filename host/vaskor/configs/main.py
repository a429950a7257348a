"""Framework settings.

``settings`` is one mutable object; assign its attributes to change them, or
call ``settings.reset(app_path=...)`` to recompute every default for another
application root. The environment variable ``VASKOR_APP_PATH`` sets the
default application root (the current directory otherwise).

Build layout under ``APP_PATH / "build"``::

    build/models        models_root_path (its parent also receives the
                        built migrations and fixtures)
    build/schemas       schemas_root_path
    build/transactions  transactions_root_path
    build/static        static_root_path

Cloud service (see ``vaskor.cloud.services.actions.base``): ``CLOUD_SERVICE_URL``
(where commands are posted), ``CLOUD_SERVICE_KEY`` (the Fernet key that
encrypts the client's credentials; there is no built-in key),
``CLOUD_CLIENT_ID`` and ``CLOUD_CLIENT_SECRET`` (the client's credentials) and
``CLOUD_SERVICE_TIMEOUT`` (seconds). The first four default to the environment
variables ``VASKOR_CLOUD_SERVICE_URL``, ``VASKOR_CLOUD_SERVICE_KEY``,
``VASKOR_CLOUD_CLIENT_ID`` and ``VASKOR_CLOUD_CLIENT_SECRET``, else None.
"""

from __future__ import annotations

import os
from pathlib import Path

APP_PATH_ENV = "VASKOR_APP_PATH"


class Settings:
    def __init__(self, app_path: str | Path | None = None):
        self.reset(app_path)

    def reset(self, app_path: str | Path | None = None) -> None:
        """Set every attribute to its default for the given application root."""
        if app_path is None:
            app_path = os.environ.get(APP_PATH_ENV) or os.getcwd()
        self.APP_PATH = Path(app_path)
        self.MIGRATIONS_DIRECTORY_NAME = "migrations"
        self.CONTRIBS: list[str] = []
        self.build_root_path = self.APP_PATH / "build"
        self.models_root_path = self.build_root_path / "models"
        self.schemas_root_path = self.build_root_path / "schemas"
        self.transactions_root_path = self.build_root_path / "transactions"
        self.static_root_path = self.build_root_path / "static"
        self.LAKEHOUSE_DB_PATH = self.APP_PATH / ".vaskor" / "lakehouse.sqlite3"
        self.CLOUD_SERVICE_URL: str | None = os.environ.get("VASKOR_CLOUD_SERVICE_URL")
        self.CLOUD_SERVICE_KEY: str | None = os.environ.get("VASKOR_CLOUD_SERVICE_KEY")
        self.CLOUD_CLIENT_ID: str | None = os.environ.get("VASKOR_CLOUD_CLIENT_ID")
        self.CLOUD_CLIENT_SECRET: str | None = os.environ.get("VASKOR_CLOUD_CLIENT_SECRET")
        self.CLOUD_SERVICE_TIMEOUT = 10.0

    def __repr__(self) -> str:
        return f"<Settings APP_PATH={str(self.APP_PATH)!r}>"


settings = Settings()
