from __future__ import annotations

import json
from pathlib import Path
from typing import ClassVar

import black

from .bemrith import MigrateOperation
from .bemrith import OperationTypes


def _literal_body(text: str) -> str:
    """The body of a double-quoted literal that denotes exactly `text`."""
    if text.isascii() and text.isprintable() and '"' not in text and "\\" not in text:
        return text
    out = []
    for ch in text:
        if ch == "\\" or ch == '"':
            out.append("\\" + ch)
        elif ch.isprintable():
            out.append(ch)
        else:
            out.append(repr(ch)[1:-1])
    return "".join(out)


class FileMigrationWriter:
    """Handles the writing of migration files.

    Attributes:
        template_path (Path): The path to the migration template file.
        data_template_path (Path): The path to the data migration template file.
        operation_name_map (ClassVar[dict[OperationTypes, str]]): A mapping of operation types to the names of the operation classes.
    """

    template_path: Path = Path(__file__).parent / "templates" / "migration.tmpl"
    data_template_path: Path = Path(__file__).parent / "templates" / "data_migration.tmpl"
    operation_name_map: ClassVar[dict[OperationTypes, str]] = {
        OperationTypes.CREATE_CLASS: "CreateClass",
        OperationTypes.UPDATE_CLASS: "UpdateClass",
        OperationTypes.DELETE_CLASS: "DeleteClass",
    }

    @classmethod
    def write(cls, file_path: Path, operations: list[MigrateOperation]) -> None:
        """Writes the migration operations to a file.

        Args:
            file_path (Path): The path to the migration file.
            operations (list[MigrateOperation]): The migration operations to write.
        """
        if type(operations) is not list:
            raise TypeError(f"Argument 'operations' has incorrect type (expected list, got {type(operations).__name__})")
        file_path.parent.mkdir(exist_ok=True, parents=True)
        content = cls.render(operations)
        content = cls.reformat(content)
        file_path.write_text(content)

    @classmethod
    def write_data_migration(cls, file_path: Path) -> None:
        """Writes a data migration to a file.

        Args:
            file_path (Path): The path to the data migration file.
        """
        file_path.parent.mkdir(exist_ok=True, parents=True)
        content = cls.data_template_path.read_text()
        content = cls.reformat(content)
        file_path.write_text(content)

    @classmethod
    def render(cls, operations: list[MigrateOperation]) -> str:
        """Renders the migration operations into a string.

        Args:
            operations (list[MigrateOperation]): The migration operations to render.

        Returns:
            str: The rendered migration file content.
        """
        if type(operations) is not list:
            raise TypeError(f"Argument 'operations' has incorrect type (expected list, got {type(operations).__name__})")
        rendered = [cls.render_operation(operation) for operation in operations]
        template = cls.template_path.read_text()
        content = template.replace("{{operations}}", ",".join(rendered) + ("," if rendered else ""))
        if content is not None and type(content) is not str:
            raise TypeError(f"Expected unicode, got {type(content).__name__}")
        return content

    @classmethod
    def render_operation(cls, operation: MigrateOperation) -> str:
        """Renders a single migration operation into a string.

        Args:
            operation (MigrateOperation): The migration operation to render.

        Returns:
            str: The rendered operation.
        """
        operation_name = cls.operation_name_map[operation.type]
        args = [
            f"schema_type=SchemaTypes.{operation.schema_type.name}",
            f'class_name="{_literal_body(f"{operation.class_name}")}"',
        ]
        if operation.old_schema:
            old_schema = json.loads(operation.old_schema.model_dump_json(exclude_defaults=True, exclude_unset=True))
            args.append(f"old_schema={old_schema}")
        if operation.new_schema:
            new_schema = json.loads(operation.new_schema.model_dump_json(exclude_defaults=True, exclude_unset=True))
            args.append(f"new_schema={new_schema}")
        return f"migrations.{operation_name}({', '.join(args)})"

    @classmethod
    def reformat(cls, content: str) -> str:
        """Reformats the content using the Black formatter.

        Args:
            content (str): The content to reformat.

        Returns:
            str: The reformatted content.
        """
        if type(content) is not str:
            raise TypeError(f"Argument 'content' has incorrect type (expected str, got {type(content).__name__})")
        formatted = black.format_str(
            content,
            mode=black.FileMode(
                string_normalization=True,
                target_versions={black.TargetVersion.PY310},
                line_length=120,
            ),
        )
        if formatted is not None and type(formatted) is not str:
            raise TypeError(f"Expected unicode, got {type(formatted).__name__}")
        return formatted
