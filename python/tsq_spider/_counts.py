"""A caller's map as the library's int32 counts, and the way back.

Integer maps go to the library as they are. Float maps go through the
companion library's one rule for real maps (``tsq_real_scale``,
``tsq_real_to_counts`` and ``tsq_real_move`` in ``tsq_refine.h``), the rule
the command-line tool follows too: the step becomes a whole number of counts,
the library moves every pixel by whole steps of counts, and each original
value v is moved by the same number k of real steps: the moved value is
v + k * step summed in float64, never rounded to counts. The result keeps the
map's dtype when that dtype holds every moved value exactly and is float64
otherwise, so that a float16 or float32 result differs from its input by
exact multiples of the step; a float64 sum is rounded once, to float64.
"""

from __future__ import annotations

import ctypes
import math
import numbers
import operator
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

from . import _library
from ._errors import ConnectError
from ._records import (
    INT32_MAX,
    INT32_MIN,
    INVALID_PHASE,
    MAX_SIDE,
    OUTPUT_MAX,
    OUTPUT_MIN,
    REAL_SPAN_COUNTS,
    REFINE_OK,
    REFINE_PAST_FLOAT64,
    REFINE_SPAN_TOO_LARGE,
    PhaseMapRecord,
    RealScaleRecord,
)
from ._types import JoinedMap, PhaseMap, Step


@dataclass
class CountsMap:
    """The counts handed to the library, with what is needed to give the result back.

    Attributes
    ----------
    phase : object
        The caller's map as given.
    values : numpy.ndarray
        Its values (a masked array's data), never written unless in place.
    mask : numpy.ndarray or None
        Cells that are no data because they are masked; None when unmasked.
    counts : numpy.ndarray
        C-contiguous int32 cells, no data as ``INVALID_PHASE``; the library
        rewrites them.
    sent : numpy.ndarray or None
        For float maps, a copy of the counts as sent, to read the moves from.
    step : int
        The step in counts.
    real_step : float
        For float maps, the caller's step.
    scale : RealScaleRecord or None
        For float maps, the scale the companion library chose.
    inplace : bool
        Whether the result goes back into the caller's array.
    """

    phase: PhaseMap
    values: np.ndarray
    mask: Optional[np.ndarray]
    counts: np.ndarray
    sent: Optional[np.ndarray]
    step: int
    real_step: float
    inplace: bool
    scale: Optional[RealScaleRecord] = None

    def result(self) -> JoinedMap:
        """The caller's map with the library's moves, in the caller's kind.

        Returns
        -------
        numpy.ndarray or numpy.ma.MaskedArray
            The caller's own array when in place; else a new C-ordered array
            of the input's shape, masked with a copy of its mask when the
            input was masked, and of the input's dtype unless a float dtype
            cannot hold every moved value, when it is float64.

        Raises
        ------
        ConnectError
            A result does not fit an integer map's dtype, or is past the
            largest float64.
        """
        data = self._moved_floats() if self.sent is not None else self._integers()
        if self.inplace:
            if data is not self.values:
                self.values[...] = data
            return self.values
        if isinstance(self.phase, np.ma.MaskedArray):
            mask = np.ma.getmask(self.phase)
            return np.ma.array(
                data,
                mask=mask if mask is np.ma.nomask else mask.copy(),
                fill_value=self.phase.fill_value,
            )
        return data

    def refusal(self) -> ConnectError:
        """The likely cause of the library's refusal of these counts.

        The library leaves the array as it was when it refuses, so the counts
        still hold what was sent.
        """
        counts = self.counts
        outside = ((counts < OUTPUT_MIN) | (counts > OUTPUT_MAX)) & (counts < INVALID_PHASE)
        if outside.any():
            row, column = _first_cell(outside)
            return ConnectError(
                f"the library refused the map: the value {counts[row, column]} at row {row}, "
                f"column {column} lies outside the output range {OUTPUT_MIN}..{OUTPUT_MAX}, "
                "and the call did not move its region into it"
            )
        scale = f" (the float map was scaled to {self.step} counts per step)" if self.sent is not None else ""
        return ConnectError(
            "the library refused the map: a region moved outside the output range "
            f"{OUTPUT_MIN}..{OUTPUT_MAX}{scale}, or memory ran out"
        )

    def _integers(self) -> np.ndarray:
        counts = self.counts
        if self.mask is None and counts.dtype == self.values.dtype:
            return counts
        written = np.ones(counts.shape, dtype=bool) if self.mask is None else ~self.mask
        info = np.iinfo(self.values.dtype)
        unfit = written & ((counts < info.min) | (counts > info.max))
        if unfit.any():
            row, column = _first_cell(unfit)
            raise ConnectError(
                f"the result {counts[row, column]} at row {row}, column {column} "
                f"does not fit the map's dtype {self.values.dtype}"
            )
        data = np.array(self.values, order="C")
        data[written] = counts[written]
        return data

    def _moved_floats(self) -> np.ndarray:
        assert self.sent is not None and self.scale is not None
        sums = np.array(self.values, dtype=np.float64, order="C")
        pixel = ctypes.c_int64()
        code = _library.refine().tsq_real_move(
            _doubles(sums),
            _ints(self.sent),
            _ints(self.counts),
            sums.size,
            ctypes.byref(self.scale),
            self.real_step,
            ctypes.byref(pixel),
            None,
        )
        if code == REFINE_PAST_FLOAT64:
            row, column = divmod(pixel.value, sums.shape[1])
            steps = (int(self.counts[row, column]) - int(self.sent[row, column])) // self.step
            raise ConnectError(
                f"the result at row {row}, column {column} ({self.values[row, column]} moved by "
                f"{_steps(steps)} of {self.real_step}) is past the largest float64"
            )
        if code != REFINE_OK:
            raise ConnectError(f"the library's moves cannot be read back: {_library.refine_error(code)}")
        unmoved = self.counts == self.sent
        if self.values.dtype == np.float64:
            data = sums
        else:
            data = _narrowed_if_held(sums, self.values.dtype, ~unmoved)
        # Unmoved values are the caller's own, bit for bit.
        np.copyto(data, self.values, where=unmoved)
        return data


def _steps(count: int) -> str:
    """A move in words, "1 step" or "-3 steps", as the command-line tool says it too."""
    return f"{count} step" if abs(count) == 1 else f"{count} steps"


def _narrowed_if_held(sums: np.ndarray, dtype: np.dtype, moved: np.ndarray) -> np.ndarray:
    """The sums in the map's own dtype if it holds every moved one exactly; else the sums."""
    with np.errstate(over="ignore"):
        narrowed = sums.astype(dtype)
    # A sum past the dtype's largest value narrows to an infinity, and differs too.
    return sums if ((narrowed != sums) & moved).any() else narrowed


def to_counts(phase: PhaseMap, step: Step, *, inplace: bool = False, scratch: bool = False) -> CountsMap:
    """Check a caller's map and step, and turn them into the library's counts.

    Parameters
    ----------
    phase : array_like or numpy.ma.MaskedArray
        A 2-D map of integers (no data as codes from ``INVALID_PHASE`` up) or
        of real numbers (NaN for no data); masked cells are no data.
    step : int or float
        The step in the map's units; a whole number for integer maps.
    inplace : bool
        Let the library rewrite the caller's array itself; only a C-contiguous,
        aligned, writeable int32 ``numpy.ndarray`` allows it.
    scratch : bool
        With ``inplace``, still work on a copy and write the caller's array
        only through :meth:`CountsMap.result`, so that a later failure leaves
        it untouched.

    Returns
    -------
    CountsMap

    Raises
    ------
    ConnectError
        The map is not 2-D, a side is over 32,767, the step is 0 or does not
        suit the map, or a value cannot be represented.
    ValueError
        ``inplace`` on an array that the library cannot rewrite directly.
    TypeError
        The map holds neither integers nor real numbers.
    """
    masked = isinstance(phase, np.ma.MaskedArray)
    values = np.ma.getdata(phase) if masked else np.asarray(phase)
    if values.ndim != 2:
        raise ConnectError(f"the map must be 2-D; its shape is {values.shape}")
    _check_sides(*values.shape)
    if inplace:
        _check_rewritable(phase)
    mask = np.ma.getmaskarray(phase) if masked else None
    kind = values.dtype.kind
    if kind in "iu":
        return _integer_counts(phase, values, mask, _whole_step(step), inplace, scratch)
    if kind == "f":
        return _float_counts(phase, values, mask, _real_step(step))
    raise TypeError(f"the map must hold integers or real numbers, not {values.dtype}")


def _integer_counts(
    phase: PhaseMap,
    values: np.ndarray,
    mask: Optional[np.ndarray],
    step: int,
    inplace: bool,
    scratch: bool,
) -> CountsMap:
    info = np.iinfo(values.dtype)
    if info.min < INT32_MIN or info.max > INT32_MAX:
        unfit = values > INT32_MAX
        if info.min < 0:
            unfit |= values < INT32_MIN
        if mask is not None:
            unfit &= ~mask
        if unfit.any():
            row, column = _first_cell(unfit)
            raise ConnectError(
                f"the value {values[row, column]} at row {row}, column {column} does not fit in int32"
            )
    if inplace and not scratch:
        counts = values
    else:
        counts = np.array(values, dtype=np.int32, order="C")
    if mask is not None:
        counts[mask] = INVALID_PHASE
    return CountsMap(phase, values, mask, counts, None, step, 0.0, inplace)


def _float_counts(phase: PhaseMap, values: np.ndarray, mask: Optional[np.ndarray], real_step: float) -> CountsMap:
    # One float64 copy in C order whatever the caller's layout, since the
    # counts made from it go to the library as rows.
    with np.errstate(over="ignore", invalid="ignore"):
        real = np.array(values, dtype=np.float64, order="C")
    if mask is not None:
        real[mask] = np.nan
    infinite = np.isinf(real)
    if infinite.any():
        row, column = _first_cell(infinite)
        raise ConnectError(
            f"the value {values[row, column]} at row {row}, column {column} is not finite "
            "as a float64; no data is NaN"
        )
    refiner = _library.refine()
    scale = RealScaleRecord()
    code = refiner.tsq_real_scale(_doubles(real), real.size, real_step, ctypes.byref(scale))
    if code == REFINE_SPAN_TOO_LARGE and not scale.span_steps <= REAL_SPAN_COUNTS:
        raise ConnectError(
            f"the map spans {scale.span_steps:.6g} steps; at most {REAL_SPAN_COUNTS:,} fit "
            "the library's range with room to move regions"
        )
    if code != REFINE_OK:
        raise ConnectError(f"the float map cannot be scaled to counts: {_library.refine_error(code)}")
    counts = np.empty(real.shape, dtype=np.int32)
    code = refiner.tsq_real_to_counts(_doubles(real), real.size, ctypes.byref(scale), _ints(counts))
    if code != REFINE_OK:
        raise ConnectError(f"the float map cannot be scaled to counts: {_library.refine_error(code)}")
    return CountsMap(phase, values, mask, counts, counts.copy(), scale.step_counts, real_step, False, scale)


def _doubles(array: np.ndarray) -> "ctypes._Pointer[ctypes.c_double]":
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _ints(array: np.ndarray) -> "ctypes._Pointer[ctypes.c_int32]":
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))


def _step_number(step: Step) -> numbers.Real:
    """The step as a number, refused before any work unless it is one that can move something.

    A 0-d array is taken as the number it holds, as numpy takes it. A
    negative step is refused rather than taken for its size: the sign says
    nothing the library can use, and a caller who gave it likely meant
    something else.
    """
    if isinstance(step, np.ndarray) and step.ndim == 0:
        step = step[()]
    if isinstance(step, (bool, np.bool_)) or not isinstance(step, numbers.Real):
        raise ConnectError(f"the step must be a number, not {step!r}")
    value = float(step)
    if value == 0:
        raise ConnectError("the step is 0, and a step of 0 can move nothing")
    if not math.isfinite(value):
        raise ConnectError(f"the step must be finite, not {value}")
    if value < 0:
        raise ConnectError(f"the step must be positive, not {step!r}")
    return step


def _whole_step(step: Step) -> int:
    number = _step_number(step)
    try:
        value = operator.index(number)
    except TypeError:
        as_float = float(number)
        if not as_float.is_integer():
            raise ConnectError(
                f"an integer map needs a whole-number step, not {number!r}; "
                "give the map as floats for a real step"
            ) from None
        value = int(as_float)
    if not INT32_MIN <= value <= INT32_MAX:
        raise ConnectError(f"the step {value} does not fit in int32")
    return value


def _real_step(step: Step) -> float:
    return float(_step_number(step))


def _check_sides(rows: int, columns: int) -> None:
    if rows > MAX_SIDE or columns > MAX_SIDE:
        raise ConnectError(
            f"the map is {rows} x {columns}; a side may be at most {MAX_SIDE:,}, "
            "the most the record's int16 width and height hold"
        )


def _check_rewritable(phase: PhaseMap) -> None:
    if isinstance(phase, np.ma.MaskedArray) or not isinstance(phase, np.ndarray):
        raise ValueError(
            f"inplace=True needs a numpy.ndarray, not {type(phase).__name__}; "
            "drop inplace to get the result as a new array"
        )
    lacking = []
    if phase.dtype != np.dtype(np.int32):
        lacking.append(f"int32 in native byte order (it is {phase.dtype})")
    if not phase.flags.c_contiguous:
        lacking.append("C-contiguous (it is Fortran-ordered or a strided view)")
    if not phase.flags.aligned:
        lacking.append("aligned")
    if not phase.flags.writeable:
        lacking.append("writeable")
    if lacking:
        raise ValueError(
            "inplace=True needs an array the library can rewrite as the host's array: "
            + ", ".join(lacking)
        )


def _first_cell(flags: np.ndarray) -> Tuple[int, int]:
    row, column = np.argwhere(flags)[0]
    return int(row), int(column)


def record_of(counts: CountsMap) -> PhaseMapRecord:
    """The host's record for the counts; the counts must outlive its use."""
    record = PhaseMapRecord()
    record.height, record.width = counts.counts.shape
    record.data = _ints(counts.counts)
    return record
