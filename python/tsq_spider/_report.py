"""What connect(..., report=True) says of the regions it joined."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass, replace
from typing import Any, List, Optional, Tuple

import numpy as np

from . import _library
from ._check import check_counts
from ._counts import _real_step, _whole_step, to_counts
from ._errors import ConnectError
from ._records import REFINE_OK, PhaseMapRecord
from ._stack import Joined
from ._types import Step


@dataclass(frozen=True)
class ConnectReport:
    """The regions of a joined map, pixel by pixel and one by one.

    Attributes
    ----------
    labels : numpy.ndarray
        int32, of the map's shape: 0 where a pixel holds no data, else its
        region's id + 1. Regions are the 4-connected groups of valid pixels
        of each frame, numbered 0, 1, 2, ... by the raster order of their
        first pixels, as :func:`check` numbers them.
    regions : list
        For a 2-D map, one :class:`RegionReport` per region in id order,
        each with ``moved_steps`` the whole steps the join moved it by. For
        a stack, such lists nested over the leading axes:
        ``regions[i][j]`` is frame ``(i, j)``'s.
    """

    labels: np.ndarray
    regions: List[Any]


def report_of(joined: Joined, step: Step) -> ConnectReport:
    """The report on every frame of a join: labels and the check of the joined map."""
    values = joined.values
    result = np.ma.getdata(joined.result)
    labels = np.zeros(values.shape, dtype=np.int32)
    leading = values.shape[:-2]
    flat: List[list] = []
    for index in np.ndindex(*leading):
        no_data = None if joined.no_data is None else joined.no_data[index]
        flat.append(_frame_report(values[index], result[index], no_data, step, labels[index]))
    return ConnectReport(labels, _nested(flat, leading) if leading else flat[0])


def _frame_report(
    before: np.ndarray, after: np.ndarray, no_data: Optional[np.ndarray], step: Step, labels: np.ndarray
) -> list:
    joined = after if no_data is None else np.ma.array(after, mask=no_data)
    counts = to_counts(joined, step)
    record = PhaseMapRecord()
    record.height, record.width = counts.counts.shape
    record.data = counts.counts.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
    found = np.empty(counts.counts.shape, dtype=np.int32)
    count = ctypes.c_int32()
    code = _library.refine().tsq_label_regions(
        ctypes.byref(record), found.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)), ctypes.byref(count)
    )
    if code != REFINE_OK:
        raise ConnectError(f"the regions could not be labelled: {_library.refine_error(code)}")
    labels[...] = found
    reports = check_counts(record, counts.step)
    return [replace(r, moved_steps=_moved_steps(before, after, r.first_pixel, step)) for r in reports]


def _moved_steps(before: np.ndarray, after: np.ndarray, pixel: Tuple[int, int], step: Step) -> int:
    # Every pixel of a region moves by the same steps; its first one says how many.
    if before.dtype.kind in "iu":
        return (int(after[pixel]) - int(before[pixel])) // _whole_step(step)
    return int(np.rint((float(after[pixel]) - float(before[pixel])) / _real_step(step)))


def _nested(flat: List[list], shape: Tuple[int, ...]) -> List[Any]:
    if len(shape) == 1 or shape[0] == 0:
        return flat
    size = len(flat) // shape[0]
    return [_nested(flat[i * size : (i + 1) * size], shape[1:]) for i in range(shape[0])]
