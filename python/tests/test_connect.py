"""connect() on every kind of map: the library's own result, carried back faithfully."""

import numpy as np
import pytest
from conftest import STEP, direct_call, spider_map, two_region_map

import tsq_spider
from tsq_spider import INVALID_PHASE, connect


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


@pytest.mark.parametrize(
    "view",
    [
        lambda a: np.asfortranarray(a),
        lambda a: np.ascontiguousarray(a.T).T,
        lambda a: np.repeat(a, 2, axis=1)[:, ::2],
        lambda a: a[::-1, ::-1].copy()[::-1, ::-1],
    ],
    ids=["fortran", "transposed", "strided", "negative strides"],
)
def test_non_contiguous_input_is_copied_not_misread(view):
    scrambled, _ = spider_map(seed=2)
    odd = view(scrambled)
    assert np.array_equal(odd, scrambled) and not odd.flags.c_contiguous
    before = odd.copy(order="K")
    assert np.array_equal(connect(odd, STEP), connect(scrambled, STEP))
    assert np.array_equal(odd, before)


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
    """The whole steps each value moved by; fails unless every change is exact."""
    steps = np.rint((result.astype(np.float64) - phase) / step)
    assert np.array_equal(result, (phase + steps * step).astype(phase.dtype), equal_nan=True)
    return steps


@pytest.mark.parametrize("dtype, step", [(np.float64, 1.0), (np.float64, 0.5), (np.float32, 0.25)])
def test_float_map_in_waves_moves_each_value_by_exact_whole_steps(dtype, step):
    scrambled, surface = spider_map(seed=1)
    valid = surface != INVALID_PHASE
    rng = np.random.default_rng(5)
    waves = np.where(valid, scrambled * (step / STEP) + rng.normal(0, 1e-3, scrambled.shape), np.nan)
    waves = waves.astype(dtype)

    joined = connect(waves, step)

    assert joined.dtype == dtype and joined.shape == waves.shape
    assert np.array_equal(np.isnan(joined), ~valid)
    steps = _whole_steps(joined, waves, step)
    assert np.array_equal(steps[valid], ((connect(scrambled, STEP) - scrambled) // STEP)[valid])
    unmoved = valid & (steps == 0)
    assert np.array_equal(joined[unmoved].view(np.uint8), waves[unmoved].view(np.uint8))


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
