"""Every cause of a refusal gives ConnectError with a message that names it."""

import numpy as np
import pytest
from conftest import STEP, two_region_map

from tsq_spider import ConnectError, connect


def _plane_running_out_of_range():
    """Joining raises the right half by a step, past the 27-bit maximum."""
    columns = np.arange(40)[None, :].repeat(30, axis=0)
    phase = (67108400 + 20 * columns).astype(np.int32)
    phase[:, 21:] -= STEP
    phase[:, 20] = 0x7FFFFFF8
    return phase


def _int16_running_out_of_range():
    """Joining raises the right half by a step, past what int16 holds."""
    phase = two_region_map().astype(np.int64) + 32500
    phase[:, 21:] -= 4 * STEP
    vane = np.zeros(phase.shape, dtype=bool)
    vane[:, 20] = True
    return np.ma.array(np.where(vane, 0, phase).astype(np.int16), mask=vane)


def _float64_running_past_its_largest():
    """Joining raises the right half by a step, past the largest float64."""
    rows, columns = np.mgrid[0:30, 0:40]
    phase = 1.6e308 - 1e308 * (columns > 20) + 8e305 * columns + 1e305 * rows
    phase[:, 20] = np.nan
    return phase


@pytest.mark.parametrize(
    "phase, step, message",
    [
        (np.zeros(5, dtype=np.int32), STEP, r"must be 2-D, or a stack of 2-D frames .*; its shape is \(5,\)"),
        (np.zeros(()), 1.0, r"must be 2-D, or a stack .*; its shape is \(\)"),
        (np.zeros((2, 1, 32768), dtype=np.int32), STEP, "1 x 32768; a side may be at most 32,767"),
        (np.zeros((1, 32768), dtype=np.int32), STEP, "1 x 32768; a side may be at most 32,767"),
        (np.zeros((32768, 1), dtype=np.int8), STEP, "32768 x 1"),
        (two_region_map(), 0, "the step is 0"),
        (two_region_map().astype(float), -0.0, "the step is 0"),
        (two_region_map(), 0.5, "whole-number step, not 0.5"),
        (two_region_map(), 2**31, "the step 2147483648 does not fit in int32"),
        (two_region_map(), "1000", "the step must be a number"),
        (two_region_map(), -1000, "the step must be positive, not -1000"),
        (two_region_map().astype(float), -0.5, "the step must be positive, not -0.5"),
        (two_region_map().astype(float), float("nan"), "the step must be finite, not nan"),
        (two_region_map().astype(float), float("-inf"), "the step must be finite, not -inf"),
        (two_region_map(), np.array(True), "the step must be a number"),
        (two_region_map().astype(float), float("nan"), "finite"),
        (np.array([[0, 2**40]]), STEP, "value 1099511627776 at row 0, column 1 does not fit in int32"),
        (np.array([[0, 1], [-(2**31) - 1, 0]]), STEP, "row 1, column 0 does not fit in int32"),
        (np.array([[0.0, np.nan], [np.inf, 0.0]]), 1.0, "inf at row 1, column 0 is not finite"),
        (np.array([[0.0, 1e12]]), 1.0, "spans 1e\\+12 steps; at most 33,554,432 fit"),
        (np.array([[0, 67108864]], dtype=np.int32), STEP,
         "value 67108864 at row 0, column 1 lies outside the output range -67108864..67108863"),
        (_plane_running_out_of_range(), STEP, "a region moved outside the output range"),
        (_int16_running_out_of_range(), STEP, "does not fit the map's dtype int16"),
        (_float64_running_past_its_largest(), 1e308,
         r"the result at row 0, column 25 \(8e\+307 moved by 1 step of 1e\+308\) is past the largest float64"),
    ],
)
def test_refusal_names_its_cause(phase, step, message):
    with pytest.raises(ConnectError, match=message):
        connect(phase, step)


def _stack_with_a_bad_frame(bad):
    """Three two-region frames; the last but one carries `bad` at row 0, column 1."""
    stack = np.stack([two_region_map()] * 3).astype(np.result_type(bad, np.int32))
    stack[1, 0, 1] = bad
    return stack


@pytest.mark.parametrize(
    "phase, step, options, error, message",
    [
        (_stack_with_a_bad_frame(67108864), STEP, {}, ConnectError,
         r"frame \(1,\): the library refused the map: the value 67108864 at row 0, column 1 lies outside"),
        (_stack_with_a_bad_frame(np.inf), 1.0, {}, ConnectError,
         r"frame \(1,\): the value inf at row 0, column 1 is not finite"),
        (_stack_with_a_bad_frame(2**40), STEP, {}, ConnectError,
         "value 1099511627776 at row 0, column 1 of frame \\(1,\\) does not fit in int32"),
        (two_region_map(), STEP, {"threads": 0}, ValueError, "threads must be at least 1, not 0"),
        (two_region_map(), STEP, {"threads": 2.5}, ValueError, "threads must be a whole number, not 2.5"),
        (two_region_map(), STEP, {"valid": np.ones((3, 3), dtype=bool)}, ValueError,
         r"valid of shape \(3, 3\) does not broadcast to the map's shape \(30, 40\)"),
        (two_region_map(), STEP, {"valid": np.ones((30, 40))}, TypeError, "valid must be a boolean array"),
    ],
)
def test_refusal_of_a_stack_or_an_option_names_its_cause(phase, step, options, error, message):
    before = phase.copy()
    with pytest.raises(error, match=message):
        connect(phase, step, **options)
    assert np.array_equal(phase, before, equal_nan=True)


def test_a_refusal_is_a_value_error_and_a_0d_step_is_its_number():
    assert issubclass(ConnectError, ValueError)
    phase = two_region_map()
    np.testing.assert_array_equal(connect(phase, np.array(STEP)), connect(phase, STEP))
    real = phase.astype(float) / STEP
    np.testing.assert_array_equal(connect(real, np.array(1.0)), connect(real, 1.0))


def test_masked_values_are_not_checked_for_fit():
    phase = np.ma.array(np.array([[0, 2**40]]), mask=[[False, True]])
    assert connect(phase, STEP).data[0, 1] == 2**40


@pytest.mark.parametrize("dtype", [bool, complex, object, "U3"])
def test_maps_of_neither_integers_nor_reals_are_a_type_error(dtype):
    with pytest.raises(TypeError, match="integers or real numbers"):
        connect(np.zeros((3, 3), dtype=dtype), STEP)
