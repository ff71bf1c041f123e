"""The library's moves of real values over runs long enough for its vector loops, against the rule pixel by pixel."""

import ctypes
import math

import numpy as np
import pytest

import tsq_spider
from tsq_spider import _library
from tsq_spider._records import REFINE_OK, REFINE_PAST_FLOAT64, RealScaleRecord

NO_DATA = tsq_spider.INVALID_PHASE
REFINE_PART_STEP = 9  # tsq_refine.h: the counts moved by part of a step
# Five eights, a four and a pixel left over: the widest loop the processor
# has, then the narrower ones, then the one-pixel loop.
CELLS = 45


def expected_moves(values, sent, joined, step_counts, step):
    """The rule one pixel at a time: (code, first pixel at fault, moved values, float32 holds)."""
    moved, holds = list(values), True
    for i, (value, before, after) in enumerate(zip(values, sent, joined)):
        if before == after or before >= NO_DATA:
            continue
        if after >= NO_DATA:
            moved[i] = math.nan
            continue
        shift = int(after) - int(before)
        if shift % step_counts:
            return REFINE_PART_STEP, i, list(values), None
        moved[i] = float(value) + float(shift // step_counts) * step
        if not math.isfinite(moved[i]):
            return REFINE_PAST_FLOAT64, i, list(values), None
        with np.errstate(over="ignore"):
            holds = holds and float(np.float32(moved[i])) == moved[i]
    return REFINE_OK, None, moved, holds


def region_run(shift):
    """Every pixel of the run moved by one shift, as a region's pixels are."""
    sent = np.arange(CELLS, dtype=np.int64) * 3 - 60
    return sent, sent + shift


def with_pixel(arrays, i, before, after):
    sent, joined = (a.copy() for a in arrays)
    sent[i], joined[i] = before, after
    return sent, joined


# The int32 difference of -2**31 + 5 and 2**31 - 10 wraps to -15, the run's
# own shift; that pixel moved by 2**32 - 15 steps, not -15.
WRAPPED = with_pixel(region_run(-15), 13, -(2**31) + 5, 2**31 - 10)


@pytest.mark.parametrize(
    "name, values, arrays, step_counts, step",
    [
        ("one region", np.linspace(-3, 3, CELLS), region_run(-8), 4, 0.25),
        ("a difference that wraps like the region's", np.linspace(0, 1, CELLS), WRAPPED, 1, 0.5),
        ("a difference that wraps like the region's in the last four", np.linspace(0, 1, CELLS),
         with_pixel(region_run(-15), 42, -(2**31) + 5, 2**31 - 10), 1, 0.5),
        ("regions meeting mid-eight and mid-four", np.linspace(0, 1, CELLS),
         (np.zeros(CELLS), np.repeat([4, -8, 12], [6, 17, 22])), 4, 0.1),
        ("pixels taken out of the data, others kept", np.linspace(0, 1, CELLS),
         (np.where(np.arange(CELLS) % 5 == 0, NO_DATA, 0), np.where(np.arange(CELLS) % 3 == 0, NO_DATA, 8)), 4, 1.0),
        ("part of a step deep in a run", np.linspace(0, 1, CELLS), with_pixel(region_run(8), 33, 0, 6), 4, 1.0),
        ("part of a step in the last four", np.linspace(0, 1, CELLS), with_pixel(region_run(8), 42, 0, 6), 4, 1.0),
        ("past the largest float64 deep in a run", np.where(np.arange(CELLS) == 30, 1.7e308, 0.5), region_run(4), 4,
         1e308),
        ("past the largest float64 in the last four", np.where(np.arange(CELLS) == 43, 1.7e308, 0.5), region_run(4),
         4, 1e308),
        ("float32 not holding one value", np.where(np.arange(CELLS) == 29, 0.1, 1.5), region_run(4), 4, 0.5),
        ("float32 not holding one value in the last four", np.where(np.arange(CELLS) == 41, 0.1, 1.5), region_run(4),
         4, 0.5),
    ],
)
def test_moves_follow_the_rule_pixel_by_pixel(name, values, arrays, step_counts, step):
    sent, joined = (np.asarray(a, dtype=np.int64).astype(np.int32) for a in arrays)
    values = values.astype(np.float64)
    values[sent >= NO_DATA] = np.nan
    code, pixel, moved, holds = expected_moves(values, sent, joined, step_counts, step)
    scale = RealScaleRecord(0.0, 1.0, 0.0, step_counts, 0)
    got, at, held = values.copy(), ctypes.c_int64(-1), ctypes.c_int32(-1)
    doubles, ints = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int32)
    result = _library.refine().tsq_real_move(
        got.ctypes.data_as(doubles), sent.ctypes.data_as(ints), joined.ctypes.data_as(ints), CELLS,
        ctypes.byref(scale), step, ctypes.byref(at), ctypes.byref(held),
    )
    assert result == code
    if code != REFINE_OK:
        assert at.value == pixel
    else:
        assert bool(held.value) == holds
    # Bit for bit: an unmoved value, NaN included, is the caller's own.
    np.testing.assert_array_equal(got.view(np.int64), np.array(moved, dtype=np.float64).view(np.int64))
