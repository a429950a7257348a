"""Every public path of the compiled modules (the table of the paths package),
run many times, leaves the interpreter's allocated blocks flat."""

import pytest

from leakcheck import assert_flat
from paths import ROWS, World, expecting


@pytest.mark.parametrize("row", [pytest.param(row, id=row.id) for row in ROWS])
def test_path_does_not_leak(row, tmp_path):
    with World(row.module, tmp_path) as world:
        assert_flat(expecting(row.make(world), row.raises), runs=row.runs, warmup=max(row.warmup, 200))


def test_the_check_sees_a_leak():
    kept = []
    with pytest.raises(AssertionError):
        assert_flat(lambda: kept.append(object()), runs=10_000)


def test_the_check_allows_a_cache_filled_once():
    cache = []

    def fill():
        if len(cache) < 1500:
            cache.append(object())

    assert_flat(fill, runs=10_000)
    assert len(cache) == 1500
