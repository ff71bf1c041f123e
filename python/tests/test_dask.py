"""Dask arrays of frames, on the threaded scheduler and on a cluster of worker processes."""

import importlib
import os
from pathlib import Path

import numpy as np
import pytest
from conftest import STEP, spider_map

import tsq_spider
from tsq_spider import INVALID_PHASE, _library


def _required(name):
    """CI installs dask and distributed; elsewhere a machine without them skips these tests."""
    return importlib.import_module(name) if os.environ.get("CI") else pytest.importorskip(name)


da = _required("dask.array")

import tsq_spider.dask  # noqa: E402  (needs dask only when called)


def _frames(count=6, side=48):
    return np.stack([spider_map(side, 3, seed)[0] for seed in range(1, count + 1)])


def test_threaded_blocks_are_the_stacks_result():
    frames = _frames()
    array = da.from_array(frames, chunks=(2, -1, -1))
    joined = tsq_spider.dask.connect(array, STEP)
    assert joined.dtype == np.int32 and joined.chunks == array.chunks
    np.testing.assert_array_equal(joined.compute(scheduler="threads"), tsq_spider.connect(frames, STEP))

    floats = np.where(frames == INVALID_PHASE, np.nan, frames / STEP).astype(np.float32)
    valid = np.ones(frames.shape[1:], dtype=bool)
    valid[10:12] = False
    joined = tsq_spider.dask.connect(da.from_array(floats, chunks=(4, -1, -1)), 1.0, valid=valid)
    assert joined.dtype == np.float64, "a block's dtype is known before it runs"
    expected = tsq_spider.connect(floats, 1.0, valid=valid).astype(np.float64)
    np.testing.assert_array_equal(joined.compute(scheduler="threads"), expected)


def test_the_readmes_xarray_recipe_keeps_the_dims_and_the_result():
    xr = _required("xarray")
    frames = _frames(4)
    array = xr.DataArray(da.from_array(frames, chunks=(2, -1, -1)), dims=("time", "y", "x")).transpose("y", "time", "x")
    joined = xr.apply_ufunc(
        tsq_spider.dask.connect, array, kwargs={"step": STEP},
        input_core_dims=[["y", "x"]], output_core_dims=[["y", "x"]], dask="allowed",
    )
    assert joined.dims == ("time", "y", "x")
    np.testing.assert_array_equal(joined.compute().values, tsq_spider.connect(frames, STEP))


def test_frames_split_across_chunks_are_refused():
    array = da.from_array(_frames(2), chunks=(1, 24, -1))
    with pytest.raises(ValueError, match="each frame must lie in one chunk"):
        tsq_spider.dask.connect(array, STEP)


def test_a_cluster_of_two_worker_processes_gives_the_stacks_result():
    distributed = _required("distributed")
    package = Path(tsq_spider.__file__).resolve().parent
    # The workers find the package, and the libraries it loads, as this process does.
    environment = {
        "PYTHONPATH": os.pathsep.join([str(package.parent), os.environ.get("PYTHONPATH", "")]),
        "TSQ_SPIDER_LIBRARY": _library.spider()._name,
        "TSQ_REFINE_LIBRARY": _library.refine()._name,
    }
    frames = _frames(8)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None, env=environment
    ) as cluster, distributed.Client(cluster) as client:
        joined = tsq_spider.dask.connect(da.from_array(frames, chunks=(2, -1, -1)), STEP)
        result = client.compute(joined).result()
        pids = client.run(os.getpid)
    assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()
    np.testing.assert_array_equal(result, tsq_spider.connect(frames, STEP))
