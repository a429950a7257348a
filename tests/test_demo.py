"""The end-to-end demo runs on the installed modules and the stand-in host."""

import runpy
from pathlib import Path

DEMO = Path(__file__).resolve().parent.parent / "demo" / "migrate.py"


def test_migration_road_end_to_end(tmp_path, capsys):
    from vaskor.configs.main import settings

    previous = settings.APP_PATH
    try:
        runpy.run_path(str(DEMO), run_name="demo")["main"](tmp_path)
    finally:
        settings.reset(app_path=previous)
    out = capsys.readouterr().out
    assert "initial migration present: True, last number: 2" in out
    assert "registry now holds: Object, Book" in out
    assert "after deleting the last one: [0, 1]" in out
    assert sorted(p.name for p in (tmp_path / "migrations").iterdir()) == [
        "0000_initial.py", "0001_describe_book.py", "0002_fill_books.py"]
