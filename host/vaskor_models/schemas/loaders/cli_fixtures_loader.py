"""Model directories that carry fixtures.

A model directory lies directly in a schema directory and holds its class
schema in ``MODEL_JSON_FILE`` and its fixtures in the subdirectory
``FIXTURES``: every ``*.json`` file directly in it is a fixture file, and its
subdirectory ``files`` (when there is one) is a tree of files that the
fixtures refer to::

    <schema directory>/book/model.json
    <schema directory>/book/fixtures/books.json
    <schema directory>/book/fixtures/files/covers/dune.png
"""

from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path

from vaskor_utils.models.data_models.schema import ObjectSchema

FIXTURES = "fixtures"
MODEL_JSON_FILE = "model.json"
FIXTURE_FILES = "files"


def is_model_with_fixtures(item: Path) -> bool:
    return (
        item.is_dir()
        and (item / MODEL_JSON_FILE).exists()
        and (item / FIXTURES).exists()
        and (item / FIXTURES).is_dir()
    )


class CliFixturesLoader:
    """Fixtures of the model directories of one schema directory.

    ``models_with_fixtures`` lists ``(model directory, parsed schema)``, in
    the order the directory listing gives; the iterations serve whatever that
    list holds when they run.
    """

    def __init__(self, schemas_dir: Path):
        self.models_with_fixtures: list[tuple[Path, ObjectSchema]] = []
        if not schemas_dir.exists():
            return
        for item in schemas_dir.iterdir():
            if is_model_with_fixtures(item):
                schema = ObjectSchema.model_validate_json((item / MODEL_JSON_FILE).read_text("utf-8"))
                self.models_with_fixtures.append((item, schema))

    def iter_fixtures(self) -> Iterator[Path]:
        """The fixture files of every model, model by model, each model's sorted by name."""
        for model_path, _schema in self.models_with_fixtures:
            for file in sorted((model_path / FIXTURES).iterdir()):
                if file.is_file() and file.suffix == ".json":
                    yield file

    def iter_fixture_files(self) -> Iterator[Path]:
        """The ``files`` tree of every model that has one, in model order."""
        for model_path, _schema in self.models_with_fixtures:
            files = model_path / FIXTURES / FIXTURE_FILES
            if files.is_dir():
                yield files
