"""Stacks of frames, valid= masks and the report: each the same as the 2-D path it stands for."""

import json
import os
import subprocess

import numpy as np
import pytest
from conftest import STEP, spider_map, two_region_map

from tsq_spider import INVALID_PHASE, check, connect

SIDE = 64


def _frames():
    """Five 64 x 64 int32 frames of three generated maps, the middle one without data."""
    maps = [spider_map(SIDE, vanes, seed)[0] for seed, vanes in [(1, 2), (2, 3), (5, 4), (7, 3)]]
    empty = np.full((SIDE, SIDE), INVALID_PHASE, dtype=np.int32)
    return np.stack(maps[:2] + [empty] + maps[2:])


def _in_steps(frames, dtype):
    return np.where(frames == INVALID_PHASE, np.nan, frames / STEP).astype(dtype)


# Each kind of stack, with its step.
KINDS = {
    "int32": (lambda f: f, STEP),
    "int64": (lambda f: f.astype(np.int64), STEP),
    "float64": (lambda f: _in_steps(f, np.float64), 1.0),
    "float32": (lambda f: _in_steps(f, np.float32), 1.0),
    "masked int32": (lambda f: np.ma.array(f, mask=f == INVALID_PHASE), STEP),
    "masked float64": (lambda f: np.ma.masked_invalid(_in_steps(f, np.float64)), 1.0),
}


def _loop(stack, step, **options):
    """The 2-D calls, frame by frame, stacked as numpy stacks them."""
    frames = [connect(stack[i], step, **options) for i in range(len(stack))]
    return np.ma.stack(frames) if isinstance(stack, np.ma.MaskedArray) else np.stack(frames)


def _assert_same(result, expected):
    """The same kind, shape, dtype, mask and value bits."""
    assert isinstance(result, np.ma.MaskedArray) == isinstance(expected, np.ma.MaskedArray)
    assert result.shape == expected.shape and result.dtype == expected.dtype
    assert np.array_equal(np.ma.getmaskarray(result), np.ma.getmaskarray(expected))
    assert np.ma.getdata(result).tobytes() == np.ma.getdata(expected).tobytes()


@pytest.mark.parametrize("threads", [1, 3, None])
@pytest.mark.parametrize("kind", KINDS.values(), ids=KINDS.keys())
def test_a_stack_is_a_loop_of_2d_calls(kind, threads):
    make, step = kind
    stack = make(_frames())
    before = np.ma.getdata(stack).tobytes()
    for refine in (False, True):
        expected = _loop(stack, step, refine=refine)
        assert not np.array_equal(np.ma.getdata(expected), np.ma.getdata(stack), equal_nan=True)
        _assert_same(connect(stack, step, threads=threads, refine=refine), expected)
    assert np.ma.getdata(stack).tobytes() == before, "the input must not change"


def test_leading_axes_of_any_number_and_layout_are_frames():
    frames = _in_steps(_frames()[:4], np.float32)
    expected = connect(frames, 1.0).reshape(2, 2, SIDE, SIDE)
    grid = np.asfortranarray(frames.reshape(2, 2, SIDE, SIDE))
    _assert_same(connect(grid, 1.0, threads=2), expected)
    _assert_same(connect(frames[:0], 1.0), frames[:0])


def test_inplace_rewrites_a_stack():
    stack = _frames()
    expected = _loop(stack, STEP)
    assert connect(stack, STEP, inplace=True, threads=2) is stack
    assert np.array_equal(stack, expected)


def test_check_takes_a_stack():
    stack = _loop(_frames(), STEP)
    assert check(stack, STEP) == [check(frame, STEP) for frame in stack]
    assert check(stack[:2].reshape(1, 2, SIDE, SIDE), STEP) == [[check(stack[0], STEP), check(stack[1], STEP)]]


def _vane_drop(shape):
    """False on a band across the map, as a mask from a second vane would be."""
    valid = np.ones(shape, dtype=bool)
    valid[..., 20:23, :] = False
    return valid


def test_valid_is_no_data_as_nan_is_and_keeps_its_cells_values():
    floats = _in_steps(_frames(), np.float64)
    valid = _vane_drop(floats.shape[-2:])
    garbage = np.where(valid, floats, 1e9)
    result = connect(garbage, 1.0, valid=valid)
    with_nan = connect(np.where(valid, floats, np.nan), 1.0)
    assert np.array_equal(result[:, valid], with_nan[:, valid], equal_nan=True)
    assert np.array_equal(result[:, ~valid], garbage[:, ~valid])

    ints = _frames()
    masked = connect(np.ma.array(ints, mask=np.broadcast_to(~valid, ints.shape)), STEP)
    assert np.array_equal(connect(ints, STEP, valid=valid), masked.data)


def test_report_labels_and_regions_are_the_checks_and_the_moves():
    phase = two_region_map()
    joined, report = connect(phase, STEP, report=True)
    assert report.labels.dtype == np.int32 and report.labels.shape == phase.shape
    assert np.array_equal(report.labels == 0, phase >= INVALID_PHASE)
    assert [r.moved_steps for r in report.regions] == [0, -3]
    assert [r.first_pixel for r in report.regions] == [(0, 0), (0, 21)]
    for region in report.regions:
        assert report.labels[region.first_pixel] == region.id + 1
        assert np.count_nonzero(report.labels == region.id + 1) == region.pixels
    assert [_without_moves(r) for r in report.regions] == check(joined, STEP)

    # The same regions and moves from the map in steps, masked by valid=, and frame by frame in a stack.
    valid = phase < INVALID_PHASE
    _, real = connect(np.where(valid, phase / STEP, 7.0), 1.0, valid=valid, report=True)
    assert np.array_equal(real.labels, report.labels)
    assert [r.moved_steps for r in real.regions] == [0, -3]
    _, stacked = connect(np.stack([phase, phase]), STEP, report=True, threads=2)
    assert np.array_equal(stacked.labels, np.stack([report.labels] * 2))
    assert stacked.regions == [report.regions] * 2


def _without_moves(region):
    return type(region)(**{**region.__dict__, "moved_steps": None})


def test_report_is_the_tools_account_of_the_same_map(tmp_path):
    tool = os.environ.get("TSQ_SPIDER_TOOL")
    if not tool:
        pytest.skip("the tool's path comes from the build (TSQ_SPIDER_TOOL)")
    scrambled = _frames()[1]
    np.save(tmp_path / "map.npy", scrambled)
    line = subprocess.run(
        [tool, "connect", "--step", str(STEP), "--check", "--json", str(tmp_path / "map.npy")],
        check=True, capture_output=True, text=True,
    ).stdout
    tools = json.loads(line)["regions"]
    _, report = connect(scrambled, STEP, report=True)
    assert len(report.regions) == len(tools) > 1
    for ours, theirs in zip(report.regions, tools):
        assert (ours.id, ours.pixels, ours.moved_steps, ours.state) == (
            theirs["id"], theirs["pixels"], theirs["moved"], theirs["state"]
        )
        assert round(ours.offset_steps, 3) == pytest.approx(theirs["offset_steps"], abs=1e-3)
