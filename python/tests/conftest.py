"""Maps and a direct call of the library, shared by the package's tests."""

from __future__ import annotations

import ctypes
import struct
from typing import Tuple

import numpy as np

import tsq_spider
from tsq_spider import _library

STEP = 1000


def spider_map(size: int = 96, vanes: int = 3, seed: int = 1) -> Tuple[np.ndarray, np.ndarray]:
    """A smooth int32 surface on a disc, cut by vanes, each sector off by whole steps.

    Returns the scrambled map and the surface it came from, both with no
    data as ``INVALID_PHASE`` off the disc and on the vanes.
    """
    rng = np.random.default_rng(seed)
    rows, columns = np.mgrid[0:size, 0:size].astype(float)
    y, x = (rows - size / 2 + 0.5) / (size / 2), (columns - size / 2 + 0.5) / (size / 2)
    radius, angle = np.hypot(x, y), np.arctan2(y, x)
    tilt = rng.uniform(-1, 1, 2)
    surface = np.rint(STEP * (0.6 * tilt[0] * x + 0.6 * tilt[1] * y + 0.8 * radius**2)).astype(np.int32)
    vane_angles = rng.uniform(0, 2 * np.pi / vanes) + 2 * np.pi * np.arange(vanes) / vanes
    on_vane = np.zeros(surface.shape, dtype=bool)
    for theta in vane_angles:
        across = np.abs(-np.sin(theta) * x + np.cos(theta) * y) * size / 2
        along = np.cos(theta) * x + np.sin(theta) * y
        on_vane |= (across < 1.5) & (along > 0)
    no_data = (radius > 1) | on_vane
    sector = np.searchsorted(np.sort(vane_angles), np.mod(angle, 2 * np.pi)) % vanes
    scrambled = surface + STEP * rng.integers(-3, 4, vanes)[sector].astype(np.int32)
    surface[no_data] = tsq_spider.INVALID_PHASE
    scrambled[no_data] = tsq_spider.INVALID_PHASE
    return scrambled, surface


def two_region_map() -> np.ndarray:
    """A 30 x 40 plane split by a vane column; the right half is 3 steps up."""
    rows, columns = np.mgrid[0:30, 0:40]
    phase = (5 * columns + 3 * rows).astype(np.int32)
    phase[columns > 20] += 3 * STEP
    phase[:, 20] = 0x7FFFFFFF
    return phase


def direct_call(phase: np.ndarray, step: int, refine: bool = False) -> Tuple[bool, np.ndarray]:
    """The library's own call on a copy, through a record packed byte by byte.

    With ``refine``, the refine library's refine follows a successful call,
    on the same record.
    """
    pixels = np.array(phase, dtype=np.int32, order="C")
    rows, columns = pixels.shape
    record = ctypes.create_string_buffer(
        struct.pack("<8shh4sQ", b"\xab" * 8, columns, rows, b"\0" * 4, pixels.ctypes.data), 24
    )
    spider = ctypes.CDLL(_library.spider()._name)
    spider.tsq_connect_spider.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    spider.tsq_connect_spider.restype = ctypes.c_bool
    ok = spider.tsq_connect_spider(record, step)
    if ok and refine:
        refiner = ctypes.CDLL(_library.refine()._name)
        refiner.tsq_refine_regions.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p]
        refiner.tsq_refine_regions.restype = ctypes.c_int
        moved = ctypes.c_int32()
        ok = refiner.tsq_refine_regions(record, step, ctypes.byref(moved)) == 0
    return ok, pixels
