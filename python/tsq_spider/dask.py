"""Joining the frames of a dask array, block by block.

A dask array of frames (..., rows, columns) chunked along its leading axes
only is joined by one :func:`tsq_spider.connect` per block, on whatever
scheduler runs the graph: threads (the library releases Python's lock for
the whole of a block), processes, or a ``dask.distributed`` cluster whose
workers can import ``tsq_spider`` and load its libraries::

    import dask.array as da
    import tsq_spider.dask

    frames = da.from_zarr("frames.zarr")          # (n, 240, 240), chunks (100, 240, 240)
    joined = tsq_spider.dask.connect(frames, step=0.5)
    joined.to_zarr("joined.zarr")
"""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from ._connect import connect as _connect
from ._types import Step


def connect(
    array: Any,
    step: Step,
    *,
    valid: Optional[np.ndarray] = None,
    refine: bool = False,
    threads: int = 1,
) -> Any:
    """Join every frame of a dask array, as :func:`tsq_spider.connect` joins a stack.

    Parameters
    ----------
    array : dask.array.Array
        Frames (..., rows, columns) of integers or real numbers. The last two
        axes must each be one chunk: a frame is joined whole or not at all.
    step : int or float
        The step in the map's units, as for :func:`tsq_spider.connect`.
    valid : numpy.ndarray or dask.array.Array of bool, optional
        True where a cell holds data: a numpy array that broadcasts to one
        block (one frame's mask for all), or a dask array of the array's shape.
    refine : bool, optional
        As for :func:`tsq_spider.connect`.
    threads : int, optional
        Threads of the library per block; 1 by default, since the scheduler's
        workers already run blocks side by side.

    Returns
    -------
    dask.array.Array
        The joined frames, lazily, chunked as the input. Integer arrays keep
        their dtype and float64 stays float64; other float dtypes come back as
        float64, since every block must have the dtype the graph declares
        before any block runs, and a narrower one might not hold a moved value.

    Raises
    ------
    ValueError
        The array has fewer than 2 dimensions, or its frames are split
        across chunks. A block that cannot be joined raises
        :class:`tsq_spider.ConnectError` when it is computed.
    """
    import dask.array as da

    if array.ndim < 2:
        raise ValueError(f"the array must hold 2-D frames (..., rows, columns); its shape is {array.shape}")
    if len(array.chunks[-2]) > 1 or len(array.chunks[-1]) > 1:
        raise ValueError(
            f"each frame must lie in one chunk, but the last two axes are chunked as {array.chunks[-2:]}; "
            "rechunk them with {-2: -1, -1: -1}"
        )
    kind = array.dtype.kind
    if kind in "iu":
        dtype = array.dtype
    elif kind == "f":
        dtype = np.dtype(np.float64)
    else:
        raise TypeError(f"the array must hold integers or real numbers, not {array.dtype}")
    meta = np.empty((0,) * array.ndim, dtype=dtype)
    options = dict(step=step, refine=refine, threads=threads, result_dtype=dtype)
    if isinstance(valid, da.Array):
        if valid.shape != array.shape:
            raise ValueError(f"valid of shape {valid.shape} is not the array's shape {array.shape}")
        return da.map_blocks(
            _join_masked_block, array, valid.rechunk(array.chunks), dtype=dtype, meta=meta, **options
        )
    return da.map_blocks(_join_block, array, dtype=dtype, meta=meta, valid=valid, **options)


def _join_block(block: np.ndarray, *, step: Step, valid: Optional[np.ndarray], refine: bool, threads: int,
                result_dtype: np.dtype) -> np.ndarray:
    if block.size == 0:
        return np.empty(block.shape, dtype=result_dtype)
    return np.asarray(_connect(block, step, valid=valid, refine=refine, threads=threads), dtype=result_dtype)


def _join_masked_block(block: np.ndarray, valid: np.ndarray, *, step: Step, refine: bool, threads: int,
                       result_dtype: np.dtype) -> np.ndarray:
    return _join_block(block, step=step, valid=valid, refine=refine, threads=threads, result_dtype=result_dtype)
