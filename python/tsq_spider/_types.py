"""The types the public functions take and give."""

from typing import Sequence, Union

import numpy as np

PhaseMap = Union[np.ndarray, np.ma.MaskedArray, Sequence[Sequence[float]]]
"""A 2-D map: an array, a masked array, or nested sequences numpy can read."""

Step = Union[int, float, np.integer, np.floating]
"""A step in the map's units."""

JoinedMap = Union[np.ndarray, np.ma.MaskedArray]
"""A map as connect() gives it back: the input's kind."""
