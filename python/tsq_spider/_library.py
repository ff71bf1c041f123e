"""Finding and loading the shared libraries, and declaring their functions."""

from __future__ import annotations

import ctypes
import functools
import os
from pathlib import Path
from typing import List

from ._errors import LibraryNotFoundError
from ._records import PhaseMapRecord, RealScaleRecord, RegionReportRecord

SPIDER_LIBRARY = "libtsq_spider.so"
REFINE_LIBRARY = "libtsq_refine.so"
PACKAGE_DIR = Path(__file__).resolve().parent


def load(name: str, variable: str, package_dir: Path) -> ctypes.CDLL:
    """Load a shared library from the first place that has it.

    Parameters
    ----------
    name : str
        The library's file name, for example ``"libtsq_spider.so"``.
    variable : str
        The environment variable that may name the library's file, or the
        folder that holds it.
    package_dir : pathlib.Path
        The folder searched first, normally the package's own.

    Returns
    -------
    ctypes.CDLL
        The loaded library.

    Raises
    ------
    LibraryNotFoundError
        When no place has it; the message lists every place tried and why
        each failed.
    """
    tried: List[str] = []
    beside = package_dir / name
    candidates = []
    if beside.exists():
        candidates.append(str(beside))
    else:
        tried.append(f"{beside}: no such file")
    named = os.environ.get(variable)
    if named:
        candidates.append(os.path.join(named, name) if os.path.isdir(named) else named)
    else:
        tried.append(f"${variable}: not set")
    candidates.append(name)
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            where = "the loader's search path" if candidate == name else candidate
            tried.append(f"{where}: {error}")
    raise LibraryNotFoundError(
        f"cannot load {name}. Places tried, in order:\n  "
        + "\n  ".join(tried)
        + f"\nInstall the package with the libraries beside it (CMake option "
        f"-DTSQ_PYTHON_PACKAGE=ON), or set ${variable} to the library's path."
    )


@functools.lru_cache(maxsize=None)
def spider() -> ctypes.CDLL:
    """The connection library, loaded once, with its one function declared."""
    library = load(SPIDER_LIBRARY, "TSQ_SPIDER_LIBRARY", PACKAGE_DIR)
    library.tsq_connect_spider.argtypes = [ctypes.POINTER(PhaseMapRecord), ctypes.c_int32]
    library.tsq_connect_spider.restype = ctypes.c_bool
    return library


@functools.lru_cache(maxsize=None)
def refine() -> ctypes.CDLL:
    """The check-and-refine library, loaded once, with its functions declared."""
    library = load(REFINE_LIBRARY, "TSQ_REFINE_LIBRARY", PACKAGE_DIR)
    library.tsq_check_regions.argtypes = [
        ctypes.POINTER(PhaseMapRecord),
        ctypes.c_int32,
        ctypes.POINTER(RegionReportRecord),
        ctypes.c_int32,
        ctypes.POINTER(ctypes.c_int32),
    ]
    library.tsq_check_regions.restype = ctypes.c_int
    library.tsq_refine_regions.argtypes = [
        ctypes.POINTER(PhaseMapRecord),
        ctypes.c_int32,
        ctypes.POINTER(ctypes.c_int32),
    ]
    library.tsq_refine_regions.restype = ctypes.c_int
    doubles = ctypes.POINTER(ctypes.c_double)
    ints = ctypes.POINTER(ctypes.c_int32)
    scale = ctypes.POINTER(RealScaleRecord)
    library.tsq_real_scale.argtypes = [doubles, ctypes.c_int64, ctypes.c_double, scale]
    library.tsq_real_scale.restype = ctypes.c_int
    library.tsq_real_to_counts.argtypes = [doubles, ctypes.c_int64, scale, ints]
    library.tsq_real_to_counts.restype = ctypes.c_int
    library.tsq_real_move.argtypes = [
        doubles,
        ints,
        ints,
        ctypes.c_int64,
        scale,
        ctypes.c_double,
        ctypes.POINTER(ctypes.c_int64),
        ints,
    ]
    library.tsq_real_move.restype = ctypes.c_int
    library.tsq_connect_stack.argtypes = [
        ints,
        ctypes.c_int64,
        ctypes.c_int32,
        ctypes.c_int32,
        ctypes.c_int32,
        ctypes.c_int32,
        ctypes.c_int32,
        ints,
    ]
    library.tsq_connect_stack.restype = ctypes.c_int
    # A real stack's arrays go as plain addresses: a typed pointer made of
    # each would cost a single frame's call a microsecond apiece.
    address = ctypes.c_void_p
    library.tsq_connect_real_stack.argtypes = [
        address,
        address,
        address,
        ctypes.c_int64,
        ctypes.c_int32,
        ctypes.c_int32,
        ctypes.c_double,
        ctypes.c_int32,
        ctypes.c_int32,
        address,
        address,
    ]
    library.tsq_connect_real_stack.restype = ctypes.c_int
    library.tsq_label_regions.argtypes = [ctypes.POINTER(PhaseMapRecord), ints, ints]
    library.tsq_label_regions.restype = ctypes.c_int
    library.tsq_refine_error_text.argtypes = [ctypes.c_int]
    library.tsq_refine_error_text.restype = ctypes.c_char_p
    return library


def refine_error(code: int) -> str:
    """The refine library's text for a result code."""
    return refine().tsq_refine_error_text(code).decode("utf-8", "replace")
