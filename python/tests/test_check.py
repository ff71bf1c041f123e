"""check() and connect(refine=True) through the refine library."""

import numpy as np
import pytest
from conftest import STEP, direct_call, spider_map, two_region_map

from tsq_spider import INVALID_PHASE, ConnectError, check, connect


def _kinds(phase):
    """The same map as int32 counts, as floats in steps, and masked."""
    no_data = phase >= INVALID_PHASE
    return {
        "int32": (phase, STEP),
        "float": (np.where(no_data, np.nan, phase / STEP), 1.0),
        "masked": (np.ma.array(np.where(no_data, 0, phase), mask=no_data), STEP),
    }


def _with_island(phase):
    """The map with a 2 x 2 island in a wide margin of no data, which nothing can place."""
    wide = np.full((phase.shape[0], phase.shape[1] + 20), INVALID_PHASE, dtype=np.int32)
    wide[:, : phase.shape[1]] = phase
    wide[14:16, -3:-1] = 7
    return wide


@pytest.mark.parametrize("kind", ["int32", "float", "masked"])
@pytest.mark.parametrize(
    "joined, island, right_offset, states",
    [
        (False, False, 3, ["joined", "off"]),
        (True, False, 0, ["joined", "joined"]),
        (True, True, 0, ["joined", "joined", "doubtful"]),
    ],
)
def test_check_reports_every_region_in_id_order(kind, joined, island, right_offset, states):
    phase = two_region_map()
    if joined:
        phase = connect(phase, STEP)
    if island:
        phase = _with_island(phase)
    given, step = _kinds(phase)[kind]

    reports = check(given, step)

    assert [(r.id, r.pixels, r.first_pixel) for r in reports[:2]] == [(0, 600, (0, 0)), (1, 570, (0, 21))]
    assert [r.state for r in reports] == states
    # Only the doubtful state is doubtful: an off region is sure of its steps.
    assert [r.doubtful for r in reports] == [state == "doubtful" for state in states]
    placed = reports[:2]
    assert [round(r.offset_steps) for r in placed] == [0, right_offset]
    assert all(abs(r.offset_steps - round(r.offset_steps)) < 0.05 for r in placed)
    assert all(0 < r.confidence <= 1 for r in placed)
    if island:
        assert np.isnan(reports[2].offset_steps) and reports[2].pixels == 4


def test_check_of_more_regions_than_first_made_room_for():
    dots = np.full((40, 40), INVALID_PHASE, dtype=np.int32)
    dots[::2, ::2] = 7
    reports = check(dots, STEP)
    assert [r.id for r in reports] == list(range(400))
    assert [r.first_pixel for r in reports] == [(row, column) for row in range(0, 40, 2) for column in range(0, 40, 2)]
    assert all(r.pixels == 1 for r in reports)


def test_check_takes_the_same_map_checks_as_connect():
    with pytest.raises(ConnectError, match="the step is 0"):
        check(two_region_map(), 0)


@pytest.mark.parametrize("seed", [2, 3])
def test_refine_equals_the_direct_call_then_refine(seed):
    scrambled, surface = spider_map(seed=seed)
    ok, expected = direct_call(scrambled, STEP, refine=True)
    assert ok
    assert connect(scrambled, STEP, refine=True).tobytes() == expected.tobytes()

    in_place = scrambled.copy()
    assert connect(in_place, STEP, inplace=True, refine=True) is in_place
    assert np.array_equal(in_place, expected)

    waves = np.where(surface == INVALID_PHASE, np.nan, scrambled / STEP + 0.25)
    moved = connect(waves, 1.0, refine=True) - waves
    steps = np.rint(moved)
    valid = surface != INVALID_PHASE
    assert np.array_equal(moved[valid], steps[valid])
    assert np.array_equal(steps[valid], ((expected - scrambled) // STEP)[valid])
