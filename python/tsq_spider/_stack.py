"""A map or a stack of frames, joined in one call of the companion library.

Every frame is joined on its own, exactly as the 2-D call joins it; the
frames go to the library in one call that runs them on its own threads, the
conversion of real maps to counts and back included, so that Python holds
its lock only to check the arguments and copy the map once. A frame that
fails is diagnosed afterwards by the 2-D path of :mod:`._counts`, which
names the cause.
"""

from __future__ import annotations

import ctypes
import functools
import math
import operator
import os
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

from . import _library
from ._counts import _check_rewritable, _check_sides, _narrowed_if_held, _real_step, _whole_step, record_of, to_counts
from ._errors import ConnectError
from ._records import INT32_MAX, INT32_MIN, INVALID_PHASE, REFINE_OK, PhaseMapRecord
from ._types import JoinedMap, PhaseMap, Step


@dataclass
class Joined:
    """What a join gave: the result in the caller's kind, and what a report reads."""

    result: JoinedMap
    values: np.ndarray  # the caller's values as they were, read only
    no_data: Optional[np.ndarray]  # cells that are no data by mask or valid=, or None


@functools.lru_cache(maxsize=None)
def _cores() -> int:
    # Asked once: the count is read from the system on every call.
    return os.cpu_count() or 1


def threads_of(threads: Optional[int]) -> int:
    """The thread count asked for; None for the machine's cores."""
    if threads is None:
        return _cores()
    try:
        count = operator.index(threads)
    except TypeError:
        raise ValueError(f"threads must be a whole number, not {threads!r}") from None
    if count < 1:
        raise ValueError(f"threads must be at least 1, not {count}")
    return count


def join(
    phase: PhaseMap,
    step: Step,
    *,
    inplace: bool,
    refine: bool,
    valid: Optional[np.ndarray],
    threads: Optional[int],
    keep_input: bool = False,
) -> Joined:
    """Join every frame of `phase`; see :func:`tsq_spider.connect`."""
    workers = threads_of(threads)
    masked = isinstance(phase, np.ma.MaskedArray)
    values = np.ma.getdata(phase) if masked else np.asarray(phase)
    if values.ndim < 2:
        raise ConnectError(
            f"the map must be 2-D, or a stack of 2-D frames (..., rows, columns); its shape is {values.shape}"
        )
    _check_sides(*values.shape[-2:])
    if inplace:
        _check_rewritable(phase)
    no_data = _no_data(phase, values, valid)
    kind = values.dtype.kind
    if kind in "iu":
        whole = _whole_step(step)
        original = values.copy() if inplace and keep_input else values
        data = _join_integers(values, no_data, whole, inplace, refine, workers)
        return Joined(_as_callers_kind(phase, data, inplace), original, no_data)
    if kind == "f":
        data = _join_reals(values, no_data, _real_step(step), refine, workers)
        return Joined(_as_callers_kind(phase, data, False), values, no_data)
    raise TypeError(f"the map must hold integers or real numbers, not {values.dtype}")


def _no_data(phase: PhaseMap, values: np.ndarray, valid: Optional[np.ndarray]) -> Optional[np.ndarray]:
    """Cells without data by a mask or by `valid`, of the map's shape; None when there are none such."""
    no_data = np.ma.getmaskarray(phase) if isinstance(phase, np.ma.MaskedArray) else None
    if valid is None:
        return no_data
    given = np.asarray(valid)
    if given.dtype != np.bool_:
        raise TypeError(f"valid must be a boolean array, True where there is data, not {given.dtype}")
    try:
        invalid = np.broadcast_to(~given, values.shape)
    except ValueError:
        raise ValueError(
            f"valid of shape {given.shape} does not broadcast to the map's shape {values.shape}"
        ) from None
    return invalid if no_data is None else no_data | invalid


def _as_callers_kind(phase: PhaseMap, data: np.ndarray, inplace: bool) -> JoinedMap:
    if inplace or not isinstance(phase, np.ma.MaskedArray):
        return data
    mask = np.ma.getmask(phase)
    return np.ma.array(data, mask=mask if mask is np.ma.nomask else mask.copy(), fill_value=phase.fill_value)


def _frames(array: np.ndarray) -> Tuple[int, int, int]:
    rows, columns = array.shape[-2:]
    return math.prod(array.shape[:-2]), rows, columns


def _frame_index(shape: Tuple[int, ...], frame: int) -> Tuple[int, ...]:
    return tuple(int(i) for i in np.unravel_index(frame, shape[:-2])) if len(shape) > 2 else ()


def _join_integers(
    values: np.ndarray,
    no_data: Optional[np.ndarray],
    step: int,
    inplace: bool,
    refine: bool,
    workers: int,
) -> np.ndarray:
    _check_int32_fit(values, no_data)
    counts = values if inplace else np.array(values, dtype=np.int32, order="C")
    if no_data is not None:
        counts[no_data] = INVALID_PHASE
    frames, rows, columns = _frames(counts)
    pointer = counts.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
    if values.ndim == 2 and not refine:
        # One map needs only the specified call, and not the companion library.
        record = PhaseMapRecord()
        record.height, record.width = rows, columns
        record.data = pointer
        if not _library.spider().tsq_connect_spider(ctypes.byref(record), step):
            raise _diagnosis(values, no_data, step, refine, 0, None)
    else:
        results = _results(frames)
        code = _library.refine().tsq_connect_stack(pointer, frames, columns, rows, step, int(refine), workers, results)
        if code != REFINE_OK:
            raise _diagnosis(values, no_data, step, refine, _first_failed(results, frames), code)
    if no_data is None and counts.dtype == values.dtype:
        return counts
    return _integers_back(values, counts, no_data)


def _check_int32_fit(values: np.ndarray, no_data: Optional[np.ndarray]) -> None:
    info = np.iinfo(values.dtype)
    if info.min >= INT32_MIN and info.max <= INT32_MAX:
        return
    unfit = values > INT32_MAX
    if info.min < 0:
        unfit |= values < INT32_MIN
    if no_data is not None:
        unfit &= ~no_data
    if unfit.any():
        where = _cell_words(unfit)
        raise ConnectError(f"the value {values[_first(unfit)]} at {where} does not fit in int32")


def _integers_back(values: np.ndarray, counts: np.ndarray, no_data: Optional[np.ndarray]) -> np.ndarray:
    """The joined counts in the map's own dtype, cells without data as the caller gave them."""
    written = np.ones(counts.shape, dtype=bool) if no_data is None else ~no_data
    info = np.iinfo(values.dtype)
    unfit = written & ((counts < info.min) | (counts > info.max))
    if unfit.any():
        raise ConnectError(
            f"the result {counts[_first(unfit)]} at {_cell_words(unfit)} does not fit the map's dtype {values.dtype}"
        )
    if counts is values:
        return counts
    data = np.array(values, order="C")
    np.copyto(data, counts, where=written, casting="unsafe")
    return data


def _join_reals(
    values: np.ndarray, no_data: Optional[np.ndarray], step: float, refine: bool, workers: int
) -> np.ndarray:
    # The library copies a float64 C-ordered map frame by frame on its
    # threads; any other layout or dtype is read into one such copy first,
    # which the library then joins in place.
    if values.dtype == np.float64 and values.flags.c_contiguous and values.flags.aligned:
        given, real = values, np.empty(values.shape, dtype=np.float64)
    else:
        with np.errstate(over="ignore", invalid="ignore"):
            given = real = np.array(values, dtype=np.float64, order="C")
    valid = None if no_data is None else np.ascontiguousarray(~no_data).view(np.uint8)
    frames, rows, columns = _frames(real)
    results = _results(frames)
    # Only a float32 map reads whether float32 holds the moved values; the
    # library asks no more than it is asked.
    holds = ctypes.c_int32(1) if values.dtype == np.float32 else None
    code = _library.refine().tsq_connect_real_stack(
        given.ctypes.data,
        real.ctypes.data,
        None if valid is None else valid.ctypes.data,
        frames,
        columns,
        rows,
        step,
        int(refine),
        workers,
        results,
        holds if holds is None else ctypes.byref(holds),
    )
    if code != REFINE_OK:
        frame = _first_failed(results, frames)
        raise _diagnosis(values, no_data, step, refine, frame, code)
    if values.dtype == np.float64:
        return real
    if holds is not None and not holds.value:
        return real
    wide = np.asarray(values, dtype=np.float64)
    unmoved = (real == wide) | (np.isnan(real) & np.isnan(wide))
    data = real.astype(np.float32) if values.dtype == np.float32 else _narrowed_if_held(real, values.dtype, ~unmoved)
    if data is not real:
        # Unmoved values are the caller's own, bit for bit.
        np.copyto(data, values, where=unmoved)
    return data


def _results(frames: int) -> ctypes.Array:
    # A ctypes array goes to the library as it is, where a numpy array's
    # address costs a frame's call a microsecond.
    return (ctypes.c_int32 * max(frames, 1))()


def _first_failed(results: ctypes.Array, frames: int) -> int:
    failed = np.flatnonzero(np.frombuffer(results, dtype=np.int32)[:frames] != REFINE_OK)
    return int(failed[0]) if failed.size else 0


def _diagnosis(
    values: np.ndarray,
    no_data: Optional[np.ndarray],
    step: Step,
    refine: bool,
    frame: int,
    code: Optional[int],
) -> ConnectError:
    """The 2-D path's own words for why frame `frame` failed, naming the frame in a stack."""
    index = _frame_index(values.shape, frame)
    one = values[index] if index else values
    if no_data is not None:
        one = np.ma.array(one, mask=no_data[index] if index else no_data)
    error = _error_of_one_map(one, step, refine)
    if error is None:
        words = _library.refine_error(code) if code is not None else "the library refused it"
        error = ConnectError(f"the library could not join the map: {words}")
    if index:
        return ConnectError(f"frame {index}: {error}")
    return error


def _error_of_one_map(phase: PhaseMap, step: Step, refine: bool) -> Optional[ConnectError]:
    """The error the 2-D path raises for one map, or None if it joins."""
    try:
        counts = to_counts(phase, step)
        record = record_of(counts)
        if not _library.spider().tsq_connect_spider(ctypes.byref(record), counts.step):
            return counts.refusal()
        if refine:
            moved = ctypes.c_int32()
            code = _library.refine().tsq_refine_regions(ctypes.byref(record), counts.step, ctypes.byref(moved))
            if code != REFINE_OK:
                return ConnectError(f"the refine step failed: {_library.refine_error(code)}")
        counts.result()
    except ConnectError as error:
        return error
    return None


def _first(flags: np.ndarray) -> Tuple[int, ...]:
    return tuple(int(i) for i in np.argwhere(flags)[0])


def _cell_words(flags: np.ndarray) -> str:
    """Where the first flagged cell is, in words: 'row r, column c', of its frame in a stack."""
    cell = _first(flags)
    words = f"row {cell[-2]}, column {cell[-1]}"
    return f"{words} of frame {cell[:-2]}" if len(cell) > 2 else words

