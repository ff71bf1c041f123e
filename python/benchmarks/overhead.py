"""What the package adds to the library's own call, as ratios.

Times connect() on a generated spider map as int32, as float64 in steps and
as a masked array, against the bare library call on a copy of the same
counts through a hand-made record, and prints each one's fastest run over
the bare call's fastest: on a shared machine the fastest run is the one
least disturbed by others.

    PYTHONPATH=build/python python3 python/benchmarks/overhead.py --size 2048
"""

from __future__ import annotations

import argparse
import ctypes
import time
from typing import Callable, List

import numpy as np

import tsq_spider
from tsq_spider import _library
from tsq_spider._records import PhaseMapRecord

STEP = 1000


def spider_map(size: int) -> np.ndarray:
    """A tilted, curved surface on a disc, four vanes, each quarter off by whole steps."""
    rows, columns = np.mgrid[0:size, 0:size]
    y, x = (rows - size / 2 + 0.5) / (size / 2), (columns - size / 2 + 0.5) / (size / 2)
    surface = np.rint(STEP * (0.4 * x - 0.3 * y + 0.8 * (x * x + y * y)))
    quarter = (x > 0).astype(int) + 2 * (y > 0).astype(int)
    phase = (surface + STEP * np.array([0, 2, -1, 3])[quarter]).astype(np.int32)
    vane = (np.abs(x) < 2 / size) | (np.abs(y) < 2 / size) | (x * x + y * y > 1)
    phase[vane] = tsq_spider.INVALID_PHASE
    return phase


def fastest_seconds(run: Callable[[], object], repetitions: int) -> float:
    times: List[float] = []
    for _ in range(repetitions):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--repetitions", type=int, default=15)
    arguments = parser.parse_args()

    counts = spider_map(arguments.size)
    no_data = counts == tsq_spider.INVALID_PHASE
    floats = np.where(no_data, np.nan, counts / STEP)
    masked = np.ma.array(counts, mask=no_data)
    spider = _library.spider()

    def bare() -> None:
        pixels = counts.copy()
        record = PhaseMapRecord()
        record.height, record.width = pixels.shape
        record.data = pixels.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
        assert spider.tsq_connect_spider(ctypes.byref(record), STEP)

    reference = fastest_seconds(bare, arguments.repetitions)
    print(f"{arguments.size} x {arguments.size}, bare call with a copy: {reference * 1e3:.1f} ms")
    for name, run in [
        ("int32", lambda: tsq_spider.connect(counts, STEP)),
        ("int32 in place", lambda: tsq_spider.connect(counts.copy(), STEP, inplace=True)),
        ("float64", lambda: tsq_spider.connect(floats, 1.0)),
        ("masked int32", lambda: tsq_spider.connect(masked, STEP)),
    ]:
        print(f"{name:>15}: {fastest_seconds(run, arguments.repetitions) / reference:.2f} x the bare call")


if __name__ == "__main__":
    main()
