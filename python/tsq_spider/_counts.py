"""A caller's map as the library's int32 counts, and the way back.

Integer maps go to the library as they are. Float maps are scaled so that the
step is a whole number of counts; the library then moves every pixel by whole
steps of counts, and each original value v is moved by the same number k of
real steps: the moved value is v + k * step summed in float64, never rounded
to counts. The result keeps the map's dtype when that dtype holds every moved
value exactly and is float64 otherwise, so that a float16 or float32 result
differs from its input by exact multiples of the step; a float64 sum is
rounded once, to float64.
"""

from __future__ import annotations

import math
import numbers
import operator
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

from ._errors import ConnectError
from ._records import (
    INT32_MAX,
    INT32_MIN,
    INVALID_PHASE,
    MAX_SIDE,
    OUTPUT_MAX,
    OUTPUT_MIN,
)
from ._types import JoinedMap, PhaseMap, Step

COUNTS_PER_STEP = 8192
"""A float map's step in counts: fine enough that scaling costs no accuracy.
It and every halving of it down to the minimum are powers of two, so that
the library's moves are read back with a shift."""

MIN_COUNTS_PER_STEP = 64
"""Below this the rounding to counts would start to blur the profiles the call fits."""

SCALED_SPAN_LIMIT = 2**25
"""A scaled map spans at most half the 27-bit output range, centred on 0, so
that regions can still move by more than the whole span before a value falls
outside the range."""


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
        For float maps, the absolute value of the caller's step.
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
        assert self.sent is not None
        # Both lie within the 27-bit range, or both are INVALID_PHASE: the
        # difference fits int32.
        change = self.counts - self.sent
        # The step is a power of two: a shift reads the whole steps, rounding
        # towards minus infinity, and the bits below it must all be 0.
        steps = change >> (self.step.bit_length() - 1)
        rest = change & (self.step - 1)
        if rest.any():
            row, column = _first_cell(rest != 0)
            raise ConnectError(
                f"the library moved the pixel at row {row}, column {column} by "
                f"{change[row, column]} counts, not a whole number of {self.step}-count steps"
            )
        unmoved = steps == 0
        # Wider than float64 only for long double maps, whose values float64
        # would round.
        wide = np.promote_types(self.values.dtype, np.float64)
        try:
            # The values are finite, so only a sum past the largest value
            # overflows, and the floating-point status says so for free.
            with np.errstate(over="raise"):
                sums = np.multiply(steps, self.real_step, dtype=wide)
                sums += self.values
        except FloatingPointError:
            raise self._past_the_largest(steps, wide) from None
        if np.can_cast(wide, self.values.dtype):
            data = sums.astype(self.values.dtype, copy=False)
        else:
            data = _narrowed_if_held(sums, self.values.dtype, ~unmoved)
        # Unmoved values are the caller's own, bit for bit (-0.0 + 0.0 would be +0.0).
        np.copyto(data, self.values, where=unmoved)
        return data

    def _past_the_largest(self, steps: np.ndarray, wide: np.dtype) -> ConnectError:
        with np.errstate(over="ignore"):
            overflowed = np.isinf(np.multiply(steps, self.real_step, dtype=wide) + self.values)
        row, column = _first_cell(overflowed)
        return ConnectError(
            f"the result at row {row}, column {column} ({self.values[row, column]} moved by "
            f"{_steps(steps[row, column])} of {self.real_step}) is past the largest {wide}"
        )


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
    rows, columns = values.shape
    if rows > MAX_SIDE or columns > MAX_SIDE:
        raise ConnectError(
            f"the map is {rows} x {columns}; a side may be at most {MAX_SIDE:,}, "
            "the most the record's int16 width and height hold"
        )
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
    # Whole-array passes in place on one float64 copy: a map is millions of
    # cells, and gathering the valid ones first would cost more than the call.
    # The copy is in C order whatever the caller's layout, since the counts
    # made from it go to the library as rows.
    with np.errstate(over="ignore", invalid="ignore"):
        scaled = np.array(values, dtype=np.float64, order="C")
        if mask is not None:
            scaled[mask] = np.nan
        infinite = np.isinf(scaled)
        if infinite.any():
            row, column = _first_cell(infinite)
            raise ConnectError(
                f"the value {values[row, column]} at row {row}, column {column} is not finite "
                "as a float64; no data is NaN"
            )
        no_data = np.isnan(scaled)
        counts_per_step = COUNTS_PER_STEP
        if not no_data.all():
            low, high = float(np.nanmin(scaled)), float(np.nanmax(scaled))
            counts_per_step = _counts_per_step((high - low) / real_step)
            np.subtract(scaled, low + (high - low) / 2, out=scaled)
            np.divide(scaled, real_step, out=scaled)
            np.multiply(scaled, counts_per_step, out=scaled)
            np.rint(scaled, out=scaled)
        scaled[no_data] = INVALID_PHASE
        counts = scaled.astype(np.int32)
    return CountsMap(phase, values, mask, counts, counts.copy(), counts_per_step, real_step, False)


def _counts_per_step(span_steps: float) -> int:
    """The most counts per step, halving from 8192, at which the span fits."""
    counts = COUNTS_PER_STEP
    while counts > MIN_COUNTS_PER_STEP and span_steps * counts > SCALED_SPAN_LIMIT:
        counts //= 2
    if not span_steps * counts <= SCALED_SPAN_LIMIT:
        raise ConnectError(
            f"the map spans {span_steps:.6g} steps; even at {MIN_COUNTS_PER_STEP} counts per step "
            f"that is more than the {SCALED_SPAN_LIMIT:,} counts the library can take "
            "with room to move regions"
        )
    return counts


def _whole_step(step: Step) -> int:
    if isinstance(step, (bool, np.bool_)) or not isinstance(step, numbers.Real):
        raise ConnectError(f"the step must be a number, not {step!r}")
    try:
        value = operator.index(step)
    except TypeError:
        as_float = float(step)
        if not as_float.is_integer():
            raise ConnectError(
                f"an integer map needs a whole-number step, not {step!r}; "
                "give the map as floats for a real step"
            ) from None
        value = int(as_float)
    if value == 0:
        raise ConnectError("the step is 0, and a step of 0 can move nothing")
    if not INT32_MIN <= value <= INT32_MAX:
        raise ConnectError(f"the step {value} does not fit in int32")
    return value


def _real_step(step: Step) -> float:
    if isinstance(step, (bool, np.bool_)) or not isinstance(step, numbers.Real):
        raise ConnectError(f"the step must be a number, not {step!r}")
    value = float(step)
    if value == 0:
        raise ConnectError("the step is 0, and a step of 0 can move nothing")
    if not math.isfinite(value):
        raise ConnectError(f"the step must be finite, not {value}")
    return abs(value)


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
