"""Asking the check library how sure it is of each region's level."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Any, List, Optional, Tuple

import numpy as np

from . import _library
from ._counts import record_of, to_counts
from ._errors import ConnectError
from ._records import REFINE_OK, REFINE_REPORTS_TOO_SMALL, REGION_STATES, PhaseMapRecord, RegionReportRecord
from ._types import PhaseMap, Step

FIRST_CAPACITY = 256
"""Reports made room for before the check says how many regions there are;
most maps have fewer, so the check usually runs once."""


@dataclass(frozen=True)
class RegionReport:
    """What the check says of one region.

    Attributes
    ----------
    id : int
        The region's id: regions are 4-connected valid pixels, numbered
        0, 1, 2, ... by the raster order of their first pixels.
    pixels : int
        The number of valid pixels in the region.
    first_pixel : tuple of int
        (row, column) of its first pixel in raster order.
    offset_steps : float
        Its estimated offset from the map's level, in steps: 0.03 is level,
        0.97 or -1.02 about one step off. NaN without evidence. The map's
        level is the whole step, from the largest region, that most of the
        pixels the check is sure of sit at: the largest region's own unless
        regions sure of another level hold more pixels.
    confidence : float
        From 0 (no evidence) to 1: the probability that the region sits at
        the whole number of steps nearest to ``offset_steps``.
    state : str
        One of three:

        - ``"joined"``: at the map's level, the offset rounding to 0 with a
          confidence of at least 0.99;
        - ``"off"``: a whole number of steps other than 0 away, with a
          confidence of at least 0.99 where two of the check's estimates of
          the region round to that number and every other one does too or
          lies within one and a half of its deviations of it, of at least
          0.999 elsewhere; ``connect(..., refine=True)`` moves such a region;
        - ``"doubtful"``: neither can be said, or the evidence is too thin.
    doubtful : bool
        True for the doubtful state only: an off region is not doubtful.
    moved_steps : int or None
        In the report of ``connect(..., report=True)``, the whole steps the
        join moved the region by (the refine's moves included); None from
        :func:`check`, which sees only the map it is given.

    Notes
    -----
    A report of :func:`check` says where a region lies, not how it got
    there: the check sees only the map it is given, so it cannot tell which
    steps :func:`connect` moved each region by. ``connect(..., report=True)``
    says both.
    """

    id: int
    pixels: int
    first_pixel: Tuple[int, int]
    offset_steps: float
    confidence: float
    state: str
    doubtful: bool
    moved_steps: Optional[int] = None


def check(phase: PhaseMap, step: Step, *, valid: Optional[np.ndarray] = None) -> List[Any]:
    """Estimate, region by region, how far each region is from the map's level, and say its state.

    Parameters
    ----------
    phase : array_like or numpy.ma.MaskedArray
        A 2-D map, or a stack of them (..., rows, columns), of the kinds
        that :func:`connect` takes, usually as :func:`connect` left it.
    step : int or float
        The step in the map's units, as for :func:`connect`.
    valid : array_like of bool, optional
        True where a cell holds data, as for :func:`connect`.

    Returns
    -------
    list of RegionReport
        One report per region, in id order; for a stack, such lists nested
        over the leading axes (``reports[i][j]`` for frame ``(i, j)``). The
        map is only read.

    Raises
    ------
    ConnectError
        The map or step cannot be handed to the library, or the check failed.
    LibraryNotFoundError
        ``libtsq_refine.so`` cannot be loaded.
    """
    _library.refine()
    masked = isinstance(phase, np.ma.MaskedArray)
    values = np.ma.getdata(phase) if masked else np.asarray(phase)
    if valid is not None or values.ndim > 2:
        no_data = np.ma.getmaskarray(phase) if masked else np.zeros(values.shape, dtype=bool)
        if valid is not None:
            no_data = no_data | ~np.broadcast_to(np.asarray(valid, dtype=bool), values.shape)
        phase = np.ma.array(values, mask=no_data)
    if values.ndim > 2:
        return [check(phase[i], step) for i in range(values.shape[0])]
    counts = to_counts(phase, step)
    return check_counts(record_of(counts), counts.step)


def check_counts(record: PhaseMapRecord, step: int) -> List[RegionReport]:
    """The check's reports on a record of counts, with `step` in counts."""
    checker = _library.refine()
    reports, count, code = _ask(checker, record, step, FIRST_CAPACITY)
    if code == REFINE_REPORTS_TOO_SMALL:
        reports, count, code = _ask(checker, record, step, count)
    if code != REFINE_OK:
        raise ConnectError(f"the check failed: {_library.refine_error(code)}")
    return [_report(reports[index]) for index in range(count)]


def _ask(
    checker: ctypes.CDLL, record: PhaseMapRecord, step: int, capacity: int
) -> Tuple[ctypes.Array, int, int]:
    """One check with room for ``capacity`` reports: the reports, the region count, the code."""
    reports = (RegionReportRecord * capacity)()
    count = ctypes.c_int32()
    code = checker.tsq_check_regions(ctypes.byref(record), step, reports, capacity, ctypes.byref(count))
    return reports, count.value, code


def _report(record: RegionReportRecord) -> RegionReport:
    # A state code the package does not know vouches for nothing.
    state = REGION_STATES.get(record.state, "doubtful")
    return RegionReport(
        id=record.id,
        pixels=record.pixels,
        first_pixel=(record.first_row, record.first_column),
        offset_steps=record.offset_steps,
        confidence=record.confidence,
        state=state,
        doubtful=state == "doubtful",
    )
