"""Joining a map's regions, or every frame of a stack of maps."""

from __future__ import annotations

from typing import Optional, Tuple, Union

import numpy as np

from . import _library
from ._report import ConnectReport, report_of
from ._stack import join
from ._types import JoinedMap, PhaseMap, Step


def connect(
    phase: PhaseMap,
    step: Step,
    *,
    inplace: bool = False,
    refine: bool = False,
    valid: Optional[np.ndarray] = None,
    threads: Optional[int] = None,
    report: bool = False,
) -> Union[JoinedMap, Tuple[JoinedMap, ConnectReport]]:
    """Join the regions of a phase map, or of every frame of a stack, by removing whole steps from each.

    Parameters
    ----------
    phase : array_like or numpy.ma.MaskedArray
        A 2-D map, or a stack of 2-D frames of shape (..., rows, columns),
        in one of three kinds:

        - integers (int32, or any integer dtype whose values fit in int32),
          no data as codes from ``INVALID_PHASE`` (0x7FFFFFF8) up;
        - real numbers in any unit, NaN for no data;
        - a masked array of either, masked cells being no data.
    step : int or float
        The step in the map's units, positive: a whole number for integer
        maps, any real number for float maps (for example 0.5 for half a
        wave). A 0-d array is taken as its number.
    inplace : bool, optional
        Rewrite the caller's array, as the host's array is rewritten. Only a
        C-contiguous, aligned, writeable int32 ``numpy.ndarray`` allows it;
        cells without data by ``valid`` are then written as ``INVALID_PHASE``.
    refine : bool, optional
        After the join, move every region that :func:`check` finds off (a
        whole number of steps away, confidently) by its steps; needs
        ``libtsq_refine.so``.
    valid : array_like of bool, optional
        True where a cell holds data, of the map's shape or one that
        broadcasts to it (one frame's mask for a whole stack); a False cell
        is no data whatever its value, beside NaN, the no-data codes and a
        masked array's mask. It keeps its value in the result.
    threads : int, optional
        How many threads join the frames of a stack; by default the
        machine's cores. The frames run in the companion library, without
        Python's lock.
    report : bool, optional
        Also give a :class:`ConnectReport`: the region labels of the joined
        map (int32, 0 for no data, region id + 1) and, per region, what
        :func:`check` says of it and the whole steps the join moved it by.

    Returns
    -------
    numpy.ndarray or numpy.ma.MaskedArray
        The joined map, of the input's shape and kind: no data as
        ``INVALID_PHASE`` in integer maps, NaN in float maps, and a masked
        result with a copy of the input's mask. Each value differs from the
        input by a whole multiple of ``step``. It has the input's dtype,
        except that a float map whose dtype cannot hold every moved value
        exactly comes back as float64 (see Notes). With ``inplace`` it is the
        caller's own array. With ``report``, the pair (map, report).

    Raises
    ------
    ConnectError
        The map or step cannot be handed to the library (fewer than 2
        dimensions, a side over 32,767, a step that is not a positive finite
        number, a value that cannot be represented), the library refused it
        (most likely a result outside the 27-bit output range
        -67108864..67108863), or a result does not fit the map's dtype (an
        integer dtype, or a float64 result past the largest float64). In a
        stack the message names the first frame at fault. It is a
        ``ValueError``.
    ValueError
        ``inplace=True`` on an array the library cannot rewrite directly, a
        ``valid`` that does not broadcast to the map, or fewer than 1 thread.
    LibraryNotFoundError
        A shared library that the call needs cannot be loaded: a 2-D integer
        map needs ``libtsq_spider.so`` alone; float maps, stacks, ``refine``
        and ``report`` need ``libtsq_refine.so``.

    Notes
    -----
    Every frame of a stack is joined on its own, exactly as a loop of 2-D
    calls joins it, whatever the thread count.

    A float map goes to the library by the companion library's rule for real
    maps (``tsq_real_scale`` in ``tsq_refine.h``), the rule the command-line
    tool follows too: a map of whole numbers with a whole step keeps its
    values; any other is scaled so that the step is at most 65,536 counts
    and the values, centred on 0, span at most 2**25 counts, a quarter of
    the 27-bit range. The library joins the counts, and each original value
    is moved by the whole steps the library moved its pixel: a value v moved
    by k steps becomes v + k * step, summed in float64 (v and the step as
    float64), and an unmoved value is the caller's own, bit for bit. When
    every moved value, cast to the map's dtype and back, is the same
    float64, the result keeps that dtype and differs from the input by exact
    multiples of the step; otherwise the whole result is float64. A float64
    map therefore always stays float64, each moved value being v + k * step
    rounded once to float64.
    Non-contiguous, Fortran-ordered, unaligned and byte-swapped maps are read
    into a C-ordered copy, and the result is a new C-ordered array (only
    ``inplace`` writes the caller's). On any error the caller's array is left
    as it was; in place, a stack's frames other than the one at fault are
    joined all the same.
    """
    if refine or report:
        _library.refine()
    joined = join(phase, step, inplace=inplace, refine=refine, valid=valid, threads=threads, keep_input=report)
    if report:
        return joined.result, report_of(joined, step)
    return joined.result
