"""Static files of a command-line application."""

from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path

STATIC_DIRECTORY_NAME = "static"


class CliStaticsLoader:
    """Every regular file under ``<application>/static``, at any depth.

    Files are given sorted by their path inside the static directory; hidden
    entries (a name starting with ".") and what lies below them are left out.
    A missing static directory gives nothing.
    """

    def __init__(self, cli_app_path: Path):
        self.static_path = Path(cli_app_path) / STATIC_DIRECTORY_NAME

    def iter_static(self) -> Iterator[Path]:
        if not self.static_path.is_dir():
            return
        for file in sorted(self.static_path.rglob("*")):
            relative = file.relative_to(self.static_path)
            if any(part.startswith(".") for part in relative.parts):
                continue
            if file.is_file():
                yield file
