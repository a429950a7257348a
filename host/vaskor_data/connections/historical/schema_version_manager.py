"""Last registered version of each class or table name (process-wide)."""


class HistoricalSchemaVersionManager:
    """Every instance shares one registry."""

    _last_versions: dict[str, str] = {}

    def register_last_version(self, class_name: str, version: str) -> None:
        self._last_versions[class_name] = version

    def get_last_version(self, class_name: str) -> str | None:
        return self._last_versions.get(class_name)

    @classmethod
    def clear(cls) -> None:
        cls._last_versions.clear()
