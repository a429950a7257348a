"""Reading and writing class schema files."""

from __future__ import annotations

from collections.abc import Iterable
from pathlib import Path
from typing import Any

from vaskor_utils.models.data_models.schema import ObjectSchema


class BuildSchemasManager:
    """Loads class schemas from directories and dumps them into one build directory.

    A schema directory holds one ``*.json`` file per class directly inside it;
    subdirectories are not searched (a model directory may hold fixtures and
    other JSON files that are not schemas).
    """

    def __init__(self, directories: Iterable[Any]):
        # Entries are directory paths, or records with a ``path`` attribute.
        self.directories = list(directories)

    @classmethod
    def load_schemas_from_path(cls, path: str | Path) -> list[ObjectSchema]:
        """Every ``*.json`` file directly in ``path``, sorted by file name.

        A directory that does not exist gives an empty list; a file that is
        not a valid schema raises pydantic's ``ValidationError``.
        """
        directory = Path(path)
        if not directory.is_dir():
            return []
        return [
            ObjectSchema.model_validate_json(file.read_text(encoding="utf-8"))
            for file in sorted(directory.glob("*.json"))
            if file.is_file()
        ]

    def load_schemas(self) -> list[ObjectSchema]:
        """The schemas of all directories, in directory order."""
        schemas: list[ObjectSchema] = []
        for entry in self.directories:
            schemas.extend(self.load_schemas_from_path(getattr(entry, "path", entry)))
        return schemas

    def dump_schemas(self, target: str | Path) -> list[Path]:
        """Write every schema as ``<target>/<name>.json``; return the written files.

        ``target`` and its parents are created when missing. A schema of a
        later directory replaces an earlier one of the same name.
        """
        target = Path(target)
        target.mkdir(parents=True, exist_ok=True)
        written: dict[str, Path] = {}
        for schema in self.load_schemas():
            file = target / f"{schema.name}.json"
            file.write_text(schema.model_dump_json(indent=2, exclude_defaults=True), encoding="utf-8")
            written[schema.name] = file
        return list(written.values())
