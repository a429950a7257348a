"""Transactions of a command-line application."""

from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path

TRANSACTIONS_DIRECTORY_NAME = "transactions"


class CliTransactionsLoader:
    """The transaction modules and packages directly in ``<application>/transactions``.

    A transaction is a ``*.py`` file (a module, ``__init__.py`` included) or a
    directory (a package); both are given sorted by name. Other files,
    ``__pycache__`` and hidden entries are left out. A missing transactions
    directory gives nothing.
    """

    def __init__(self, cli_app_path: Path):
        self.transactions_path = Path(cli_app_path) / TRANSACTIONS_DIRECTORY_NAME

    def iter_transactions(self) -> Iterator[Path]:
        if not self.transactions_path.is_dir():
            return
        for entry in sorted(self.transactions_path.iterdir()):
            if entry.name.startswith(".") or entry.name == "__pycache__":
                continue
            if entry.is_dir() or (entry.is_file() and entry.suffix == ".py"):
                yield entry
