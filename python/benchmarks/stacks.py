"""The package on frames as a wavefront sensor gives them, against the bare call.

Prints, in one run on one machine:

- one 240 x 240 frame: connect() on float64 and on int32 over the bare int32
  call (a copy of the counts and tsq_connect_spider through a ready record),
  medians of runs, each kind in processes of its own that take turns;
- a stack of 2,000 frames: the speed-up of connect(..., threads=4) over
  threads=1, over the speed-up of 4 threads calling the bare function on
  their shares of the frames (ctypes lets go of Python's lock in the call);
- page faults (ru_minflt) per frame of a stack in a fresh process, past each
  thread's first frame;
- dask: the threaded scheduler on 4 workers over the synchronous one.

    PYTHONPATH=build/python python3 python/benchmarks/stacks.py
"""

from __future__ import annotations

import argparse
import ctypes
import json
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

import tsq_spider
from tsq_spider import _library
from tsq_spider._records import PhaseMapRecord

from overhead import fastest_seconds as fastest

STEP = 1000
SIDE = 240


def spider_frame(seed: int) -> np.ndarray:
    """A tilted, curved surface on a disc, four vanes, each quarter off by whole steps of its own."""
    rng = np.random.default_rng(seed)
    rows, columns = np.mgrid[0:SIDE, 0:SIDE]
    y, x = (rows - SIDE / 2 + 0.5) / (SIDE / 2), (columns - SIDE / 2 + 0.5) / (SIDE / 2)
    tilt = rng.uniform(-0.5, 0.5, 2)
    surface = np.rint(STEP * (tilt[0] * x + tilt[1] * y + 0.8 * (x * x + y * y)) + rng.normal(0, 5, x.shape))
    quarter = (x > 0).astype(int) + 2 * (y > 0).astype(int)
    phase = (surface + STEP * rng.integers(-3, 4, 4)[quarter]).astype(np.int32)
    vane = (np.abs(x) < 2 / SIDE) | (np.abs(y) < 2 / SIDE) | (x * x + y * y > 1)
    phase[vane] = tsq_spider.INVALID_PHASE
    return phase


def stack_of(count: int) -> np.ndarray:
    frames = np.stack([spider_frame(seed) for seed in range(16)])
    return np.ascontiguousarray(np.resize(frames, (count, SIDE, SIDE)))


def in_steps(counts: np.ndarray) -> np.ndarray:
    return np.where(counts == tsq_spider.INVALID_PHASE, np.nan, counts / STEP)


def bare_call(counts: np.ndarray) -> None:
    pixels = counts.copy()
    record = PhaseMapRecord()
    record.height, record.width = pixels.shape
    record.data = pixels.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
    assert _library.spider().tsq_connect_spider(ctypes.byref(record), STEP)


def bare_threads(stack: np.ndarray, threads: int) -> None:
    """`threads` threads calling the bare function, each on every threads-th frame, in place."""
    spider = _library.spider()

    def share(first: int) -> None:
        record = PhaseMapRecord()
        record.height, record.width = SIDE, SIDE
        for frame in stack[first::threads]:
            record.data = frame.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
            spider.tsq_connect_spider(ctypes.byref(record), STEP)

    workers = [threading.Thread(target=share, args=(t,)) for t in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()


ONE_FRAME = """
import json, sys, time
sys.path.insert(0, {here!r})
import stacks, tsq_spider
counts = stacks.spider_frame(1)
floats = stacks.in_steps(counts)
run = {{
    "bare": lambda: stacks.bare_call(counts),
    "float64": lambda: tsq_spider.connect(floats, 1.0),
    "int32": lambda: tsq_spider.connect(counts, stacks.STEP),
}}[{kind!r}]
for _ in range(10):
    run()
times = []
for _ in range({runs}):
    start = time.perf_counter()
    run()
    times.append(time.perf_counter() - start)
print(json.dumps(times))
"""


def one_frame(rounds: int, runs: int = 50) -> None:
    """Each kind in a process of its own, frame after frame as a sensor gives them.

    In one process the kinds disturb each other: an int32 connect(), which
    differs from the bare call by a few microseconds of Python, came out 8 %
    slower than it when each of its runs followed a float64 one (the float
    path runs the companion library's own copy of the call, on twice the
    bytes). The processes take turns, so that a shared machine's load falls on all
    of them alike, and the medians of their runs are set against the bare
    call's.
    """
    from pathlib import Path

    here = str(Path(__file__).resolve().parent)
    times: dict = {"bare": [], "float64": [], "int32": []}
    for _ in range(rounds):
        for kind in times:
            script = ONE_FRAME.format(here=here, kind=kind, runs=runs)
            out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True).stdout
            times[kind] += json.loads(out)
    bare = statistics.median(times["bare"])
    print(f"one {SIDE} x {SIDE} frame, bare int32 call with a copy: {bare * 1e6:.0f} us "
          f"(median of {rounds} x {runs} runs, each kind in a process of its own)")
    for name in ("float64", "int32"):
        print(f"  connect {name:>7}: {statistics.median(times[name]) / bare:.3f} x the bare call")


def speed_ups(frames: int, threads: int, repetitions: int) -> None:
    counts = stack_of(frames)
    floats = in_steps(counts)
    runs = {
        "bare 1": (lambda s: bare_threads(s, 1), counts),
        f"bare {threads}": (lambda s: bare_threads(s, threads), counts),
        "int32 1": (lambda s: tsq_spider.connect(s, STEP, threads=1), counts),
        f"int32 {threads}": (lambda s: tsq_spider.connect(s, STEP, threads=threads), counts),
        "float64 1": (lambda s: tsq_spider.connect(s, 1.0, threads=1), floats),
        f"float64 {threads}": (lambda s: tsq_spider.connect(s, 1.0, threads=threads), floats),
    }
    # Every run joins a fresh copy, and the runs take turns, so that a shared
    # machine's load falls on all of them alike.
    best = {name: float("inf") for name in runs}
    for _ in range(repetitions):
        for name, (run, source) in runs.items():
            copy = source.copy()
            start = time.perf_counter()
            run(copy)
            best[name] = min(best[name], time.perf_counter() - start)
    bare = best["bare 1"] / best[f"bare {threads}"]
    print(f"{frames} frames: {threads} bare threads {bare:.2f} x one")
    for name in ("int32", "float64"):
        one, many = best[f"{name} 1"], best[f"{name} {threads}"]
        print(f"  connect {name:>7}: {threads} threads {one / many:.2f} x one, "
              f"{one / many / bare:.2f} x the bare threads' speed-up ({one / frames * 1e6:.0f} us a frame on one)")


FAULTS = """
import json, resource, sys
import numpy as np
sys.path.insert(0, {here!r})
import stacks, tsq_spider
frames, threads, kind = {frames}, {threads}, {kind!r}
counts = stacks.stack_of(frames)
source = counts if kind == "int32" else stacks.in_steps(counts)
tsq_spider.connect(source[:1].copy(), 1 if kind != "int32" else stacks.STEP, threads=1)  # loads the libraries
before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
if kind == "int32":
    tsq_spider.connect(source, stacks.STEP, threads=threads, inplace=True)
else:
    tsq_spider.connect(source, 1.0, threads=threads)
print(json.dumps(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before))
"""


def faults_in_a_fresh_process(frames: int, threads: int, kind: str) -> int:
    from pathlib import Path

    script = FAULTS.format(here=str(Path(__file__).resolve().parent), frames=frames, threads=threads, kind=kind)
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True).stdout
    return int(json.loads(out))


def page_faults(frames: int, threads: int) -> None:
    for kind in ("int32", "float64"):
        first = faults_in_a_fresh_process(threads, threads, kind)
        total = faults_in_a_fresh_process(frames, threads, kind)
        after = (total - first) / (frames - threads)
        print(f"page faults, {kind} stack of {frames} on {threads} threads: {total} in all, "
              f"{first} for each thread's first frame, {after:.2f} a frame after them"
              + (" (the result's copy included)" if kind != "int32" else " (in place)"))


def dask_schedulers(frames: int, workers: int, repetitions: int) -> None:
    try:
        import dask.array as da
    except ImportError:
        print("dask: not installed")
        return
    import tsq_spider.dask

    counts = stack_of(frames)
    # Blocks of 50 frames: enough blocks that the workers finish together.
    joined = tsq_spider.dask.connect(da.from_array(counts, chunks=(50, -1, -1)), STEP)
    synchronous = fastest(lambda: joined.compute(scheduler="synchronous"), repetitions)
    threaded = fastest(lambda: joined.compute(scheduler="threads", num_workers=workers), repetitions)
    print(f"dask, {frames} frames: threaded on {workers} workers {synchronous / threaded:.2f} x synchronous "
          f"({synchronous:.2f} s and {threaded:.2f} s)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--one-frame", action="store_true", help="time only the single frame")
    arguments = parser.parse_args()
    one_frame(5 * arguments.repetitions)
    if arguments.one_frame:
        return
    speed_ups(arguments.frames, arguments.threads, arguments.repetitions)
    page_faults(arguments.frames, arguments.threads)
    dask_schedulers(arguments.frames, arguments.threads, arguments.repetitions)


if __name__ == "__main__":
    main()
