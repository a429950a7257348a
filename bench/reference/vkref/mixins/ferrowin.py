from __future__ import annotations

from vaskor_data.connections.historical.schema_version_manager import HistoricalSchemaVersionManager


class ClassVersionsMixin:
    """Mixin class to manage class versions and related table schemas."""

    @staticmethod
    def register_internal_classes() -> None:
        schema_version_manager = HistoricalSchemaVersionManager()
        for internal_class in ("Object", "Transaction", "Metadata", "Reference", "Migration"):
            schema_version_manager.register_last_version(internal_class, "")
