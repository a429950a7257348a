"""The main job: demo/road.py takes the example application through the whole road."""

import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import urllib.error
import urllib.request
from pathlib import Path

import pytest
from cryptography.fernet import Fernet

from vaskor.configs.main import settings
from vaskor_models.classes.manager import ClassManager

DEMO = Path(__file__).resolve().parent.parent / "demo" / "road.py"
TMP = r"/\S+/vaskor-road-[^/\s]+"
MIGRATIONS = "0000_initial.py, 0001_book_isbn.py, 0002_fill_isbn.py"
MODELS = ("File (types)", "Geolocation (types)", "Object (types)", "Group (core)", "User (core)", "Author (user)",
          "Book (user)")

# Every line of the road, in order; the re-import line is checked apart (its order is the file system's).
ROAD = [
    rf"road: the bookshop application in {TMP}/bookshop",
    rf"road: lakehouse {TMP}/lakehouse\.sqlite3",
    r"versions: registered Object, Transaction, Metadata, Reference, Migration \(last version ''\)",
    r"schemas: loaded Author \(APP, meta class Object; properties name, born\)",
    r"schemas: loaded Book \(APP, meta class Object; properties title, author, isbn, pages\)",
    r"migrations: wrote 0000_initial\.py \(CreateClass Author, CreateClass Book\)",
    r"migrations: wrote 0001_book_isbn\.py \(UpdateClass Book\)",
    r"migrations: wrote 0002_fill_isbn\.py \(data migration\)",
    r"build: models generated in build/models: types/file\.py, types/geolocation\.py, types/object\.py, "
    r"core/group\.py, core/user\.py, user/author\.py, user/book\.py",
    r"build: models re-imported: .*",
    r"build: schemas dumped to build/schemas: Author, Book, File, Geolocation, Group, Object, User",
    r"build: transactions in build/transactions: __init__\.py, lend_book\.py, orders/ \(package\)",
    r"build: static files in build/static: robots\.txt, shop\.css",
    rf"build: migrations in build/migrations: {MIGRATIONS}",
    r"build: fixtures in build/fixtures: books\.json, files/covers/dispossessed\.svg, files/covers/earthsea\.svg",
    rf"run: listed 3 migration files in build/migrations: {MIGRATIONS} \(initial: True, last number: 2\)",
    r"run: 0000_initial\.py forward: CreateClass Author, CreateClass Book",
    r"run: 0001_book_isbn\.py forward: UpdateClass Book",
    r"run: 0002_fill_isbn\.py forward: MigrateData",
    r"run: flushed; the registry holds Object, Author, Book",
    r"run: Book has title, author, isbn, pages",
    r"store: recorded 0000_initial\.py",
    r"store: recorded 0001_book_isbn\.py",
    r"store: recorded 0002_fill_isbn\.py",
    r"store: applied 0000_initial\.py \(number 0, APP, at \d\d:\d\d:\d\d\)",
    r"store: applied 0001_book_isbn\.py \(number 1, APP, at \d\d:\d\d:\d\d\)",
    r"store: applied 0002_fill_isbn\.py \(number 2, APP, at \d\d:\d\d:\d\d\)",
    r"store: 3 applied migrations",
    r"store: deleted 0002_fill_isbn\.py",
    r"store: applied 0000_initial\.py \(number 0, APP, at \d\d:\d\d:\d\d\)",
    r"store: applied 0001_book_isbn\.py \(number 1, APP, at \d\d:\d\d:\d\d\)",
    r"store: 2 applied migrations",
    r"cloud: local service at http://127\.0\.0\.1:\d+/ \(key and credentials made for this run\)",
    r"cloud: EnvCreate -> CreateEnvResponse\(status='created', env_name='staging', env_uuid='[0-9a-f-]{36}', "
    r"application_name='bookshop'\)",
    r"cloud: CreateSecret DATABASE_PASSWORD \(value not shown\) -> True",
    r"cloud: CreateSecret MAIL_API_TOKEN \(value not shown\) -> True",
    r"cloud: ListSecrets -> DATABASE_PASSWORD, MAIL_API_TOKEN in staging \(names only\)",
    r"cloud: ListDeploys -> dep-1 \(running\), dep-2 \(stopped\)",
    r"cloud: CheckDeployStatus -> UpdateDeployStatusResponse\(deployment_id='dep-1', status='running'\)",
    r"cloud: the service answered 6 commands: EnvCreate, CreateSecret, CreateSecret, ListSecrets, ListDeploys, "
    r"CheckDeployStatus",
    r"cloud: local service stopped",
    r"road: done",
]


def assert_road(out):
    lines = out.splitlines()
    assert len(lines) == len(ROAD), out
    for line, pattern in zip(lines, ROAD):
        assert re.fullmatch(pattern, line), (line, pattern)
    [reimported] = [line.removeprefix("build: models re-imported: ") for line in lines
                    if line.startswith("build: models re-imported: ")]
    assert sorted(reimported.split(", ")) == sorted(MODELS)


@pytest.fixture
def road():
    """demo/road.py as a module of its own, for in-process runs; the classes it imports are forgotten afterwards."""
    spec = importlib.util.spec_from_file_location("road_under_test", DEMO)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    yield module
    ClassManager.clear()
    for name in [n for n in sys.modules if n.startswith("vaskor_generated_models")]:
        del sys.modules[name]


def test_the_main_job_as_the_readme_runs_it(tmp_path):
    done = subprocess.run([sys.executable, str(DEMO)], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
    assert_road(done.stdout)
    # Everything happened in a temporary directory that is gone again.
    workdir = re.search(r"in (\S+)/bookshop", done.stdout).group(1)
    assert not Path(workdir).exists() and list(tmp_path.iterdir()) == []


# The road as the README runs it, held in its cloud step until a signal comes.
HELD = f"""
import importlib.util, sys, time
spec = importlib.util.spec_from_file_location("road", {str(DEMO)!r})
road = importlib.util.module_from_spec(spec)
spec.loader.exec_module(road)

class Held(road.ListDeploysAction):
    def action(self, *args, **kwargs):
        print("held", flush=True)
        time.sleep(30)

road.ListDeploysAction = Held
sys.exit(road.main([]))
"""


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP])
def test_a_stop_signal_ends_the_road_with_its_temporary_directory_removed(tmp_path, signum):
    road = subprocess.Popen([sys.executable, "-u", "-c", HELD], cwd=tmp_path, env={**os.environ, "TMPDIR": str(tmp_path)},
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        while not lines or lines[-1] not in ("held\n", ""):
            lines.append(road.stdout.readline())
        road.send_signal(signum)
        out, err = road.communicate(timeout=30)
    finally:
        road.kill()
    assert lines[-1] == "held\n"
    assert (road.returncode, err) == (128 + signum, f"road stopped by {signum.name}\n")
    assert list(tmp_path.iterdir()) == []  # the copied application and the lakehouse are gone


def test_no_secret_is_shown_and_nothing_is_left_running(road, monkeypatch, capsys):
    made = []
    real_generate_key, real_token = Fernet.generate_key, road.secrets.token_urlsafe
    monkeypatch.setattr(road.Fernet, "generate_key", lambda: made.append(real_generate_key()) or made[-1])
    monkeypatch.setattr(road.secrets, "token_urlsafe", lambda n=None: made.append(real_token(n)) or made[-1])
    before = dict(vars(settings))

    assert road.main([]) == 0
    out, err = capsys.readouterr()
    assert_road(out)
    assert err == ""
    # The key, the client secret and both secret values were made and never printed.
    assert len(made) == 4
    for value in made:
        assert (value.decode() if isinstance(value, bytes) else value) not in out
    assert dict(vars(settings)) == before
    url = re.search(r"cloud: local service at (\S+) ", out).group(1)
    with pytest.raises(urllib.error.URLError):
        urllib.request.urlopen(url, timeout=2)


class Full:
    """A migration store on a full disk."""

    def save_migration(self, migration):
        raise OSError(28, "No space left on device")


def break_store(road, monkeypatch, tmp_path):
    monkeypatch.setattr(road, "FileMigrationStore", Full)


def break_fixture_schema(road, monkeypatch, tmp_path):
    app = tmp_path / "bookshop"
    shutil.copytree(road.EXAMPLE_APP, app)
    (app / "book" / "model.json").write_text('{"title": "no name"}')
    monkeypatch.setattr(road, "EXAMPLE_APP", app)


def break_secret_values(road, monkeypatch, tmp_path):
    """The service answers each secret with its value in a list, which the model refuses; the values must not show."""
    answered = []

    class Malformed(road.CloudServiceStandin):
        def _list_secrets(self, p):
            stored = self.secrets.get(p.get("env_name"), {})
            answered.extend(stored.values())
            entries = [{"name": name, "value": [value]} for name, value in stored.items()]
            return {"status": "ok", "details": {"env_name": p.get("env_name"), "secrets": entries}}

        _COMMANDS = {**road.CloudServiceStandin._COMMANDS, "ListSecrets": _list_secrets}

    monkeypatch.setattr(road, "CloudServiceStandin", Malformed)
    return answered


def break_cloud_key(road, monkeypatch, tmp_path):
    class WrongKey(road.ListSecretsAction):
        def _credentials_data(self):
            return Fernet(Fernet.generate_key()).encrypt(b"{}")

    monkeypatch.setattr(road, "ListSecretsAction", WrongKey)


@pytest.mark.parametrize(
    "breaking, message, last_line",
    [
        (break_store, "road failed at step 'store: record migrations': OSError: [Errno 28] No space left on device",
         "run: Book has title, author, isbn, pages"),
        (break_fixture_schema, "road failed at step 'build: fixtures': ValidationError: 2 validation errors for "
         "ObjectSchema", "build: migrations in build/migrations: " + MIGRATIONS),
        (break_cloud_key, "road failed at step 'cloud: ListSecrets': CloudServiceError: cloud command 'ListSecrets' "
         "failed with HTTP status 401", "cloud: CreateSecret MAIL_API_TOKEN (value not shown) -> True"),
        (break_secret_values, "road failed at step 'cloud: ListSecrets': ValidationError: 2 validation errors for "
         "ListSecretsDetails", "cloud: CreateSecret MAIL_API_TOKEN (value not shown) -> True"),
    ],
)
def test_a_failed_step_ends_the_road_with_its_name(road, monkeypatch, capsys, tmp_path, breaking, message, last_line):
    hidden = breaking(road, monkeypatch, tmp_path)  # what the failure must not show, if anything
    before = dict(vars(settings))

    assert road.main([]) == 1
    out, err = capsys.readouterr()
    assert out.splitlines()[-1] == last_line  # nothing after the failed step
    [line] = err.splitlines()  # one line, no traceback
    assert line.startswith(message)
    assert dict(vars(settings)) == before

    assert road.main(["--verbose"]) == 1
    out, verbose = capsys.readouterr()
    assert verbose.startswith("Traceback (most recent call last):") and verbose.splitlines()[-1].startswith(message)
    if hidden is not None:  # they were answered, and none shows
        assert hidden and [value for value in hidden if value in err + verbose] == []
