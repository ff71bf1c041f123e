"""Where the package looks for its libraries, and what it says when they are missing."""

import ctypes
import re
import shutil
from pathlib import Path

import numpy as np
import pytest
from conftest import STEP, two_region_map

import tsq_spider
from tsq_spider import LibraryNotFoundError, _library

BUILT = Path(_library.spider()._name)


@pytest.fixture
def fresh_loads():
    """Forget the loaded libraries before and after, so a test's search really runs."""
    _library.spider.cache_clear()
    _library.refine.cache_clear()
    yield
    _library.spider.cache_clear()
    _library.refine.cache_clear()


def test_the_package_folder_comes_before_the_variable(tmp_path, monkeypatch):
    beside, named = tmp_path / "beside", tmp_path / "named"
    beside.mkdir()
    named.mkdir()
    shutil.copy(BUILT, beside / "libtsq_spider.so")
    shutil.copy(BUILT, named / "libtsq_spider.so")
    monkeypatch.setenv("TSQ_SPIDER_LIBRARY", str(named))
    assert _library.load("libtsq_spider.so", "TSQ_SPIDER_LIBRARY", beside)._name == str(
        beside / "libtsq_spider.so"
    )
    assert _library.load("libtsq_spider.so", "TSQ_SPIDER_LIBRARY", tmp_path)._name == str(
        named / "libtsq_spider.so"
    )
    monkeypatch.setenv("TSQ_SPIDER_LIBRARY", str(BUILT))
    assert _library.load("libtsq_spider.so", "TSQ_SPIDER_LIBRARY", tmp_path)._name == str(BUILT)


def test_a_missing_library_lists_every_place_tried(tmp_path, monkeypatch):
    monkeypatch.setenv("TSQ_SPIDER_LIBRARY", str(tmp_path / "elsewhere.so"))
    with pytest.raises(LibraryNotFoundError) as raised:
        _library.load("libtsq_spider_absent.so", "TSQ_SPIDER_LIBRARY", tmp_path)
    message = str(raised.value)
    assert f"{tmp_path / 'libtsq_spider_absent.so'}: no such file" in message
    assert f"{tmp_path / 'elsewhere.so'}: " in message
    assert "the loader's search path: " in message
    assert "TSQ_PYTHON_PACKAGE=ON" in message


def test_without_the_refine_library_check_and_refine_say_so(tmp_path, monkeypatch, fresh_loads):
    if _loadable("libtsq_refine.so"):
        pytest.skip("libtsq_refine.so is installed on the loader's path")
    monkeypatch.setattr(_library, "PACKAGE_DIR", tmp_path)
    monkeypatch.setenv("TSQ_SPIDER_LIBRARY", str(BUILT))
    monkeypatch.delenv("TSQ_REFINE_LIBRARY", raising=False)
    phase = two_region_map()
    before = phase.copy()
    with pytest.raises(LibraryNotFoundError, match=r"(?s)cannot load libtsq_refine\.so.*\$TSQ_REFINE_LIBRARY: not set"):
        tsq_spider.check(phase, STEP)
    with pytest.raises(LibraryNotFoundError, match="libtsq_refine.so"):
        tsq_spider.connect(phase, STEP, inplace=True, refine=True)
    assert np.array_equal(phase, before)


def _loadable(name: str) -> bool:
    try:
        ctypes.CDLL(name)
    except OSError:
        return False
    return True


def test_version_is_the_cmake_projects():
    cmake_lists = Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    if not cmake_lists.exists():
        pytest.skip("not run from the source tree")
    version = re.search(r"project\(tsq_spider VERSION ([0-9.]+)", cmake_lists.read_text()).group(1)
    assert tsq_spider.__version__ == version
