"""Benchmark of the build mixin's model re-import and of the multi-directory fixtures loader.

Prints the time per item of the compiled module and, for context, of an
equivalent plain-Python implementation defined below (ratio = Python time /
compiled time; above 1 means the compiled module is faster).

    python bench/bench_mixins.py
"""

import json
import statistics
import sys
import tempfile
import time
import types
from pathlib import Path

from vaskor.mixins import tesmor
from vaskor_models.classes.manager import GENERATED_PACKAGE, ClassManager
from vaskor_utils.models.enums import SchemaTypes

N_MODULES = 1_000
N_MODELS = 1_000

PLAIN_TESMOR = '''
import importlib
import shutil
from pathlib import Path
from vaskor_models.classes.manager import ClassManager
from vaskor_models.schemas.loaders.cli_fixtures_loader import FIXTURES
from vaskor_models.schemas.loaders.cli_fixtures_loader import MODEL_JSON_FILE
from vaskor_models.schemas.loaders.cli_fixtures_loader import CliFixturesLoader
from vaskor_utils.models.data_models.schema import ObjectSchema
from vaskor_utils.models.enums import SchemaTypes
from vaskor_utils.utils.text import classify


class CliMultiFixturesLoader(CliFixturesLoader):
    def __init__(self, schema_dirs: "list[Path]") -> "None":
        self.models_with_fixtures = []
        for schema_dir in schema_dirs:
            if not schema_dir.exists():
                continue
            for item in schema_dir.iterdir():
                if (
                    item.is_dir()
                    and (item / MODEL_JSON_FILE).exists()
                    and (item / FIXTURES).exists()
                    and (item / FIXTURES).is_dir()
                ):
                    self.models_with_fixtures.append(
                        (item, ObjectSchema.model_validate_json((item / MODEL_JSON_FILE).read_text("utf-8")))
                    )


class BuildMixin:
    @staticmethod
    def _reimport_models() -> "None":
        class_manager = ClassManager()
        for _schema_type in [SchemaTypes.TYPE, SchemaTypes.CORE, SchemaTypes.CONTRIB, SchemaTypes.USER]:
            _models_dir = class_manager.models_dir / _schema_type.value
            if not _models_dir.exists():
                continue
            for _item in _models_dir.iterdir():
                if not _item.is_file() or _item.suffix != ".py" or _item.stem == "__init__":
                    continue
                _class_name = classify(_item.stem)
                class_manager.import_class(_class_name, _schema_type)
'''


def plain_module(name, source):
    module = types.ModuleType(f"plain_{name}")
    exec(compile(source, f"<plain {name}>", "exec"), module.__dict__)
    return module


def best_of(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def report(title, items, compiled, plain, repeat):
    c_best, c_med = best_of(compiled, repeat)
    p_best, p_med = best_of(plain, repeat)
    print(f"{title}")
    print(f"  compiled: {c_best / items * 1e6:8.3f} us/item (best of {repeat}; median {c_med / items * 1e6:.3f})")
    print(f"  plain   : {p_best / items * 1e6:8.3f} us/item (best of {repeat}; median {p_med / items * 1e6:.3f})")
    print(f"  ratio   : {p_best / c_best:5.2f}x")


def bench_reimport(root, plain):
    models = root / "models"
    kinds = [SchemaTypes.TYPE, SchemaTypes.CORE, SchemaTypes.CONTRIB, SchemaTypes.USER]
    for kind in kinds:
        (models / kind.value).mkdir(parents=True)
        (models / kind.value / "__init__.py").write_text("")
    for i in range(N_MODULES):
        kind = kinds[i % len(kinds)]
        (models / kind.value / f"model{i:04d}.py").write_text(f"class Model{i:04d}:\n    pass\n")
        if i % 10 == 0:  # entries the re-import passes over
            (models / kind.value / f"notes{i:04d}.txt").write_text("")

    class Importing(ClassManager):
        # The host's manager over the benchmark's models directory. Its
        # import_class needs stems that give back the class name, which these
        # plain numbered modules do (classify("model0001") == "Model0001").
        def __init__(self):
            super().__init__(models)

    imported = []

    class Recording(ClassManager):
        # Imports faked: what remains is the listing, the tests and the calls.
        def __init__(self):
            self.models_dir = models

        def import_class(self, class_name, schema_type):
            imported.append(class_name)

    saved = {module: module.ClassManager for module in (tesmor, plain)}

    def run(module):
        def go():
            imported.clear()
            module.BuildMixin._reimport_models()
        return go

    try:
        for manager, what in [(Importing, "modules imported by the host's class manager"),
                              (Recording, "import_class faked")]:
            for module in saved:
                module.ClassManager = manager
            report(f"BuildMixin._reimport_models: {N_MODULES} generated modules, {what} (per module)",
                   N_MODULES, run(tesmor), run(plain), repeat=7 if manager is Importing else 50)
        assert len(imported) == N_MODULES
    finally:
        for module, manager in saved.items():
            module.ClassManager = manager
        for name in [n for n in sys.modules if n.startswith(GENERATED_PACKAGE)]:
            del sys.modules[name]
        ClassManager.clear()


def bench_fixtures(root, plain):
    first, second = root / "app", root / "contrib" / "models"
    for i in range(N_MODELS):
        model = (first if i % 2 else second) / f"model{i:04d}"
        (model / "fixtures").mkdir(parents=True)
        (model / "model.json").write_text(json.dumps({"name": f"Model{i:04d}", "properties": {"n": {"type": "integer"}}}))
        (model / "fixtures" / "rows.json").write_text("[]")
        if i % 10 == 0:  # directories that do not qualify
            (first / f"bare{i:04d}").mkdir(parents=True)
    dirs = [first, second, root / "missing"]

    def run(module):
        def go():
            assert len(module.CliMultiFixturesLoader(dirs).models_with_fixtures) == N_MODELS
        return go

    report(f"CliMultiFixturesLoader: {N_MODELS} model directories in two schema directories, schema parsing included "
           "(per model)", N_MODELS, run(tesmor), run(plain), repeat=15)


def main():
    plain = plain_module("tesmor", PLAIN_TESMOR)
    print(f"Python {sys.version.split()[0]}")
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        bench_reimport(root, plain)
        bench_fixtures(root, plain)


if __name__ == "__main__":
    main()
