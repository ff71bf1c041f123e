"""The C interfaces' constants and records, as ctypes declares them."""

import ctypes

INVALID_PHASE = 0x7FFFFFF8
"""The code of a pixel without data; on input every value from it up to 2**31 - 1."""

OUTPUT_MIN = -67108864
OUTPUT_MAX = 67108863
"""The library writes measured values back only inside this 27-bit range."""

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
MAX_SIDE = 32767
"""Width and height are int16 in the record."""

REFINE_OK = 0
REFINE_REPORTS_TOO_SMALL = 3
REFINE_SPAN_TOO_LARGE = 8
REFINE_PAST_FLOAT64 = 10

REAL_SPAN_COUNTS = 2**25
"""The most counts a scaled real map spans (TSQ_REAL_SPAN_COUNTS)."""

REGION_STATES = {0: "joined", 1: "off", 2: "doubtful"}
"""The report's state codes and the header's words for them."""


class PhaseMapRecord(ctypes.Structure):
    """The host's 24-byte record: host bytes, int16 width and height, data pointer."""

    _fields_ = [
        ("host_reserved", ctypes.c_uint8 * 8),
        ("width", ctypes.c_int16),
        ("height", ctypes.c_int16),
        ("padding", ctypes.c_uint8 * 4),
        ("data", ctypes.POINTER(ctypes.c_int32)),
    ]


class RegionReportRecord(ctypes.Structure):
    """One region's report as the check writes it (40 bytes)."""

    _fields_ = [
        ("id", ctypes.c_int32),
        ("pixels", ctypes.c_int32),
        ("first_row", ctypes.c_int32),
        ("first_column", ctypes.c_int32),
        ("offset_steps", ctypes.c_double),
        ("confidence", ctypes.c_double),
        ("doubtful", ctypes.c_int32),
        ("state", ctypes.c_int32),
    ]


class RealScaleRecord(ctypes.Structure):
    """How a real map becomes counts, as the companion library chooses it (32 bytes)."""

    _fields_ = [
        ("offset", ctypes.c_double),
        ("counts_per_unit", ctypes.c_double),
        ("span_steps", ctypes.c_double),
        ("step_counts", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
    ]
