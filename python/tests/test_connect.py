"""connect() on every kind of map: the library's own result, carried back faithfully."""

import numpy as np
import pytest
from conftest import STEP, direct_call, spider_map, two_region_map

import tsq_spider
from tsq_spider import INVALID_PHASE, check, connect


@pytest.mark.parametrize("seed, vanes", [(1, 2), (2, 3), (5, 4)])
def test_generated_map_equals_the_direct_call_bit_for_bit(seed, vanes):
    scrambled, surface = spider_map(seed=seed, vanes=vanes)
    scrambled[0, :8] = np.arange(INVALID_PHASE, INVALID_PHASE + 8)
    ok, expected = direct_call(scrambled, STEP)
    before = scrambled.copy()

    joined = connect(scrambled, STEP)

    assert ok
    assert joined.dtype == np.int32 and joined.shape == scrambled.shape
    assert joined.tobytes() == expected.tobytes()
    assert np.array_equal(scrambled, before), "the input must not change"
    valid = surface != INVALID_PHASE
    assert len(np.unique((joined - surface)[valid])) == 1, "every region joined to one surface"
    assert np.all(joined[~valid] == INVALID_PHASE)


def test_two_region_plane_comes_back_level():
    phase = two_region_map()
    rows, columns = np.mgrid[0:30, 0:40]
    expected = (5 * columns + 3 * rows).astype(np.int32)
    expected[:, 20] = INVALID_PHASE
    assert np.array_equal(connect(phase, STEP), expected)


@pytest.mark.parametrize("dtype", [np.int64, np.uint32, ">i4"])
def test_other_integer_dtypes_give_the_int32_result_in_their_own_dtype(dtype):
    phase = two_region_map() + 10 * STEP
    phase[:, 20] = INVALID_PHASE
    joined = connect(phase.astype(dtype), STEP)
    assert joined.dtype == np.dtype(dtype)
    assert np.array_equal(joined, connect(phase, STEP))


def _sloped_halves(dtype, masked):
    """A 30 x 40 plane sloped along both axes, split by a no-data column, its right half one step high."""
    rows, columns = np.mgrid[0:30, 0:40]
    floats = np.dtype(dtype).kind == "f"
    plane, step = (0.01 * columns + 0.005 * rows, 0.25) if floats else (2 * columns + rows, 16)
    values = plane + step * (columns > 20)
    vane = columns == 20
    if masked:
        return np.ma.array(np.where(vane, 0, values).astype(dtype), mask=vane), step
    return np.where(vane, np.nan if floats else INVALID_PHASE, values).astype(dtype), step


def _unaligned(array):
    view = np.empty(array.nbytes + 1, dtype=np.uint8)[1:].view(array.dtype).reshape(array.shape)
    view[...] = array
    return view


def _read_only(array):
    view = array.copy()
    view.flags.writeable = False
    return view


LAYOUTS = {
    "fortran": np.asfortranarray,
    "transposed view": lambda a: a.T.copy().T,
    "negative strides": lambda a: a[::-1, ::-1].copy()[::-1, ::-1],
    "strided slice": lambda a: np.repeat(np.repeat(a, 2, axis=0), 3, axis=1)[1::2, ::3],
    "unaligned": _unaligned,
    "read-only": _read_only,
    "swapped bytes": lambda a: a.astype(a.dtype.newbyteorder()),
}
# A no-data code needs 32 bits, so the narrower integers are split by a mask alone.
PLAIN_DTYPES = [np.int32, np.int64, np.uint32, np.uint64, np.float16, np.float32, np.float64]
MASKED_DTYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64,
                 np.float16, np.float32, np.float64]
MAP_KINDS = [(dtype, False) for dtype in PLAIN_DTYPES] + [(dtype, True) for dtype in MASKED_DTYPES]


def _laid_out(phase, layout):
    if isinstance(phase, np.ma.MaskedArray):
        return np.ma.array(layout(phase.data), mask=layout(phase.mask))
    return layout(phase)


def _assert_same_map(result, expected):
    """The same kind, mask and dtype (up to byte order), and the same value bits."""
    assert isinstance(result, np.ma.MaskedArray) == isinstance(expected, np.ma.MaskedArray)
    assert np.array_equal(np.ma.getmaskarray(result), np.ma.getmaskarray(expected))
    data, wanted = np.ma.getdata(result), np.ma.getdata(expected)
    assert data.dtype.newbyteorder("=") == wanted.dtype
    assert data.astype(wanted.dtype).tobytes() == wanted.tobytes()


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
@pytest.mark.parametrize(
    "dtype, masked", MAP_KINDS, ids=[("masked " if m else "") + np.dtype(d).name for d, m in MAP_KINDS]
)
def test_every_layout_gives_the_c_ordered_copys_result(dtype, masked, layout):
    ordinary, step = _sloped_halves(dtype, masked)
    odd = _laid_out(ordinary, layout)
    data = np.ma.getdata(odd)
    if data.flags.c_contiguous and data.flags.aligned and data.flags.writeable and data.dtype.isnative:
        assert np.dtype(dtype).itemsize == 1
        pytest.skip("a one-byte dtype has no unaligned or byte-swapped form")
    _assert_same_map(odd, ordinary)
    before = data.tobytes()
    expected = connect(ordinary, step)
    assert np.array_equal(np.ma.getdata(expected)[:, 21:], np.ma.getdata(ordinary)[:, 21:] - step)

    _assert_same_map(connect(odd, step), expected)
    _assert_same_map(connect(odd, step, refine=True), connect(ordinary, step, refine=True))
    assert check(odd, step) == check(ordinary, step)
    _, report = connect(odd, step, report=True)
    _, ordinary_report = connect(ordinary, step, report=True)
    assert np.array_equal(report.labels, ordinary_report.labels) and report.regions == ordinary_report.regions
    assert data.tobytes() == before, "the input must not change"

    # A stack of the same layout: each frame the 2-D map's result, and a
    # mask given as valid= the masked map's values.
    stack = np.ma.stack([ordinary] * 2) if masked else np.stack([ordinary] * 2)
    odd_stack = _laid_out(stack, layout)
    expected_stack = np.ma.stack([expected] * 2) if masked else np.stack([expected] * 2)
    _assert_same_map(connect(odd_stack, step, threads=2), expected_stack)
    if masked:
        valid = ~np.ma.getmaskarray(odd)
        joined = connect(np.ma.getdata(odd_stack), step, valid=valid)
        assert np.ma.getdata(expected).astype(joined.dtype).tobytes() == joined[1].tobytes()


def test_inplace_rewrites_the_callers_array():
    scrambled, _ = spider_map(seed=3)
    expected = connect(scrambled, STEP)
    result = connect(scrambled, STEP, inplace=True)
    assert result is scrambled
    assert np.array_equal(scrambled, expected)


def test_inplace_leaves_the_array_as_it_was_when_the_library_refuses():
    phase = np.zeros((4, 4), dtype=np.int32)
    phase[2, 3] = 67108864
    before = phase.copy()
    with pytest.raises(tsq_spider.ConnectError):
        connect(phase, STEP, inplace=True)
    assert np.array_equal(phase, before)


@pytest.mark.parametrize(
    "make",
    [
        lambda a: np.asfortranarray(a),
        lambda a: a[:, ::2],
        lambda a: a.astype(np.int64),
        lambda a: a.astype(">i4"),
        lambda a: a.astype(np.float64),
        lambda a: np.ma.array(a),
        lambda a: a.tolist(),
    ],
    ids=["fortran", "strided", "int64", "big-endian", "float", "masked", "list"],
)
def test_inplace_on_anything_but_a_c_contiguous_int32_array_raises(make):
    with pytest.raises(ValueError, match="inplace=True needs"):
        connect(make(two_region_map()), STEP, inplace=True)


def test_inplace_on_a_read_only_array_raises():
    phase = two_region_map()
    phase.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        connect(phase, STEP, inplace=True)


def _whole_steps(result, phase, step):
    """The whole steps each value moved by, once the float result is checked.

    A moved value must be the input plus its steps, summed in float64; an
    unmoved one the input's own; and the result keeps the map's dtype when
    that holds every moved value, else it is float64.
    """
    given = phase.astype(np.float64)
    got = result.astype(np.float64)
    steps = np.nan_to_num(np.rint((got - given) / step))
    moved = steps != 0
    sums = given[moved] + steps[moved] * step
    assert got[moved].tobytes() == sums.tobytes()
    assert got[~moved].tobytes() == given[~moved].tobytes()
    with np.errstate(over="ignore"):
        held = np.array_equal(sums.astype(phase.dtype).astype(np.float64), sums)
    assert result.dtype == (phase.dtype if held else np.float64)
    return steps


def _gentle(rows, columns):
    return np.where(rows + columns == 0, -0.0, 0.01 * columns + 0.005 * rows)


def _in_halves(rows, columns):
    return 4.5 * columns + 1.5 * rows


# Each "up a binade" map starts 1.5 * 2**bits, where its dtype spaces values
# 1 apart, with a right half one step lower, where they are 0.5 apart, so
# that its halves cannot be held once moved up.
@pytest.mark.parametrize(
    "dtype, base, slope, step, right_steps, comes_back_as, exact",
    [
        pytest.param(np.float16, 0.0, _gentle, 0.25, 1, np.float16, True, id="float16 held"),
        pytest.param(np.float32, 0.0, _gentle, 0.25, 1, np.float32, True, id="float32 held"),
        pytest.param(np.float64, 0.0, _gentle, 0.25, 1, np.float64, True, id="float64 held"),
        pytest.param(np.float16, 0.0, _gentle, 1 + 2**-18, 1, np.float64, True, id="float16 finer step"),
        pytest.param(np.float32, 0.0, _gentle, 1 + 2**-31, 1, np.float64, True, id="float32 finer step"),
        pytest.param(np.float16, 1.5 * 2**10, _in_halves, 0.75 * 2**10, -1, np.float64, True,
                     id="float16 up a binade"),
        pytest.param(np.float32, 1.5 * 2**23, _in_halves, 0.75 * 2**23, -1, np.float64, True,
                     id="float32 up a binade"),
        pytest.param(np.float64, 1.5 * 2**52, _in_halves, 0.75 * 2**52, -1, np.float64, False,
                     id="float64 up a binade, rounded"),
        pytest.param(np.float16, 56000.0, lambda rows, columns: 256 * columns + 32 * rows, 16384.0, -1,
                     np.float64, True, id="float16 past its largest"),
    ],
)
def test_float_result_keeps_its_dtype_only_if_it_holds_every_move(
    dtype, base, slope, step, right_steps, comes_back_as, exact
):
    rows, columns = np.mgrid[0:30, 0:40]
    phase = (base + right_steps * step * (columns > 20) + slope(rows, columns)).astype(dtype)
    phase[:, 20] = np.nan

    joined = connect(phase, step)

    assert joined.dtype == comes_back_as
    steps = _whole_steps(joined, phase, step)
    assert np.all(steps[:, 21:] == -right_steps) and np.all(steps[:, :21] == 0)
    change = joined[:, 21:].astype(np.float64) - phase[:, 21:].astype(np.float64)
    assert np.all(change == -right_steps * step) == exact


@pytest.mark.parametrize("dtype, step", [(np.float64, 1.0), (np.float64, 0.5), (np.float32, 0.25)])
def test_float_map_in_waves_moves_each_value_by_whole_steps(dtype, step):
    scrambled, surface = spider_map(seed=1)
    valid = surface != INVALID_PHASE
    rng = np.random.default_rng(5)
    waves = np.where(valid, scrambled * (step / STEP) + rng.normal(0, 1e-3, scrambled.shape), np.nan)
    waves = waves.astype(dtype)

    joined = connect(waves, step)

    assert joined.shape == waves.shape
    assert np.array_equal(np.isnan(joined), ~valid)
    steps = _whole_steps(joined, waves, step)
    assert np.array_equal(steps[valid], ((connect(scrambled, STEP) - scrambled) // STEP)[valid])


def test_float_map_spanning_many_steps_is_scaled_coarser_and_still_exact():
    rows, columns = np.mgrid[0:30, 0:40]
    phase = (20000.0 * columns + 3.0 * rows) / 40 + 0.123
    phase[:, columns[0] > 20] += 3.0
    phase[:, 20] = np.nan
    joined = connect(phase, 1.0)
    steps = _whole_steps(joined, phase, 1.0)
    assert np.all(steps[:, 21:] == -3) and np.all(steps[:, :20] == 0)


def test_float_map_without_data_comes_back_as_it_was():
    phase = np.full((5, 7), np.nan, dtype=np.float32)
    assert np.array_equal(connect(phase, 0.5), phase, equal_nan=True)


@pytest.mark.parametrize(
    "dtype, step, no_data",
    [(np.int32, STEP, INVALID_PHASE), (np.int16, STEP, None), (np.float64, 1.0, np.nan)],
)
def test_masked_cells_are_no_data_and_keep_their_mask_and_values(dtype, step, no_data):
    phase = two_region_map()
    vane = phase == 0x7FFFFFFF
    data = (np.where(vane, 12345, phase - 4 * STEP) / (STEP / step)).astype(dtype)
    masked = np.ma.array(data, mask=vane, fill_value=7)

    joined = connect(masked, step)

    assert isinstance(joined, np.ma.MaskedArray) and joined.dtype == dtype
    assert np.array_equal(joined.mask, vane) and joined.mask is not masked.mask
    assert joined.fill_value == 7
    assert np.array_equal(joined.data[vane], data[vane])
    if no_data is not None:
        unmasked = connect(np.where(vane, no_data, data).astype(dtype), step)
        assert np.array_equal(joined.data[~vane], unmasked[~vane])
    assert np.array_equal(joined.data[:, 21:], data[:, 21:] - 3 * step)


def test_empty_map_comes_back_empty():
    assert connect(np.zeros((0, 5), dtype=np.int32), STEP).shape == (0, 5)
