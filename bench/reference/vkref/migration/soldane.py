from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path

from .bemrith import MigrationFile, ModuleTypes


class MigrationsLoader:
    """Loads and manages migration files from a specified directory."""

    def __init__(self, migrations_dir: Path, module_type: ModuleTypes, module_name: str | None = None) -> None:
        self._migrations_path = migrations_dir
        self._module_type = module_type
        self._module_name = module_name
        self._migrations_files: list[MigrationFile] = []
        self._load_migration_files()

    @property
    def has_initial_migration(self) -> bool:
        """Checks if there is an initial migration file.

        Returns:
            bool: True if there is an initial migration file, False otherwise.
        """
        return len([file for file in self._migrations_files if file.is_initial]) > 0

    @property
    def last_migration_number(self) -> int:
        """Gets the number of the last migration file.

        Returns:
            int: The number of the last migration file, or -1 if there are no migration files.
        """
        try:
            number = self._migrations_files[-1].number
        except IndexError:
            return -1
        if number is not None and type(number) is not int:
            raise TypeError(f"Expected int, got {type(number).__name__}")
        return number

    def __iter__(self) -> Iterator[MigrationFile]:
        return iter(self._migrations_files)

    def _load_migration_files(self) -> None:
        if not self._migrations_path.exists():
            return
        for file in self._migrations_path.iterdir():
            if not file.is_file():
                continue
            if file.suffix.lower() != ".py":
                continue
            number = int(file.stem.split("_", 1)[0])
            self._migrations_files.append(
                MigrationFile(path=file, type=self._module_type, module=self._module_name, number=number)
            )
        self._migrations_files.sort(key=lambda file: file.number)
