"""Joining a map's regions through the library's one exported call."""

from __future__ import annotations

import ctypes

from . import _library
from ._counts import CountsMap, to_counts
from ._errors import ConnectError
from ._records import REFINE_OK, PhaseMapRecord
from ._types import JoinedMap, PhaseMap, Step


def connect(phase: PhaseMap, step: Step, *, inplace: bool = False, refine: bool = False) -> JoinedMap:
    """Join the regions of a phase map by removing whole steps from each.

    Parameters
    ----------
    phase : array_like or numpy.ma.MaskedArray
        A 2-D map, in one of three kinds:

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
        C-contiguous, aligned, writeable int32 ``numpy.ndarray`` allows it.
    refine : bool, optional
        After the call, move every region that :func:`check` finds off (a
        whole number of steps away, confidently) by its steps; needs
        ``libtsq_refine.so``.

    Returns
    -------
    numpy.ndarray or numpy.ma.MaskedArray
        The joined map, of the input's shape and kind: no data as
        ``INVALID_PHASE`` in integer maps, NaN in float maps, and a masked
        result with a copy of the input's mask. Each value differs from the
        input by a whole multiple of ``step``. It has the input's dtype,
        except that a float map whose dtype cannot hold every moved value
        exactly comes back as float64 (see Notes). With ``inplace`` it is the
        caller's own array.

    Raises
    ------
    ConnectError
        The map or step cannot be handed to the library (not 2-D, a side
        over 32,767, a step that is not a positive finite number, a value
        that cannot be represented), the library refused it (most likely a
        result outside the 27-bit output range -67108864..67108863), or a
        result does not fit the map's dtype (an integer dtype, or a float64
        result past the largest float64). It is a ``ValueError``.
    ValueError
        ``inplace=True`` on an array the library cannot rewrite directly.
    LibraryNotFoundError
        A shared library that the call needs cannot be loaded.

    Notes
    -----
    A float map goes to the library by the companion library's rule for real
    maps (``tsq_real_scale`` in ``tsq_refine.h``, so float maps need
    ``libtsq_refine.so``), the rule the command-line tool follows too: a map
    of whole numbers with a whole step keeps its values; any other is scaled
    so that the step is at most 65,536 counts and the values, centred on 0,
    span at most 2**25 counts, a quarter of the 27-bit range. The library
    joins the counts, and each original value is moved by the whole steps the
    library moved its pixel: a value v moved by k steps becomes v + k * step,
    summed in float64 (v and the step as float64), and an unmoved value is
    the caller's own, bit for bit. When every moved value, cast to the map's
    dtype and back, is the same float64, the result keeps that dtype and
    differs from the input by exact multiples of the step; otherwise the
    whole result is float64. A float64 map therefore always stays float64,
    each moved value being v + k * step rounded once to float64.
    Non-contiguous, Fortran-ordered, unaligned and byte-swapped maps are read
    into a C-ordered copy, and the result is a new C-ordered array (only
    ``inplace`` writes the caller's). On any error the caller's array is left
    as it was.
    """
    spider = _library.spider()
    refiner = _library.refine() if refine else None
    counts = to_counts(phase, step, inplace=inplace, scratch=refine)
    record = record_of(counts)
    if not spider.tsq_connect_spider(ctypes.byref(record), counts.step):
        raise counts.refusal()
    if refiner is not None:
        moved = ctypes.c_int32()
        code = refiner.tsq_refine_regions(ctypes.byref(record), counts.step, ctypes.byref(moved))
        if code != REFINE_OK:
            raise ConnectError(f"the refine step failed: {_library.refine_error(code)}")
    return counts.result()


def record_of(counts: CountsMap) -> PhaseMapRecord:
    """The host's record for the counts; the counts must outlive its use."""
    record = PhaseMapRecord()
    record.height, record.width = counts.counts.shape
    record.data = counts.counts.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))
    return record
