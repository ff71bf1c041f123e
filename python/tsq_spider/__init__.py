"""Join the regions of a phase map that the vanes of a spider split apart.

A thin ctypes binding of ``libtsq_spider.so`` (and, for :func:`check` and
``connect(..., refine=True)``, of ``libtsq_refine.so``) for numpy users::

    import numpy as np
    import tsq_spider

    joined = tsq_spider.connect(np.load("map.npy"), step=0.5)
    frames = tsq_spider.connect(np.load("frames.npy"), step=0.5, threads=4)

A stack of frames (..., rows, columns) is joined frame by frame on threads
of the companion library; ``tsq_spider.dask.connect`` does the same for a
dask array chunked along its leading axes.

The libraries are loaded on first use: from the package's own folder, then
from the paths in ``TSQ_SPIDER_LIBRARY`` and ``TSQ_REFINE_LIBRARY``, then
through the loader's search path.
"""

from ._check import RegionReport, check
from ._connect import connect
from ._report import ConnectReport
from ._errors import ConnectError, LibraryNotFoundError
from ._records import INVALID_PHASE
from ._version import __version__

__all__ = [
    "INVALID_PHASE",
    "ConnectError",
    "ConnectReport",
    "LibraryNotFoundError",
    "RegionReport",
    "__version__",
    "check",
    "connect",
]
