"""FITS maps written by astropy go through the tool and back: astropy reads
the output with the input's header keywords and the joined data."""
import os
import subprocess

import numpy as np
import pytest
from astropy.io import fits

TOOL = os.environ["TSQ_SPIDER_BINARY"]
STEP = 16


def split_plane(shift=0):
    """A tilted plane cut by a two-column gap of no data; the right region
    sits three steps high. Returns the map and the same map joined."""
    rows, columns = np.mgrid[0:20, 0:40]
    joined = (columns + rows + 40100 + shift).astype(np.float64)
    joined[:, 19:21] = np.nan
    split = joined.copy()
    split[:, 21:] += 3 * STEP
    return split, joined


def connect(*arguments):
    run = subprocess.run([TOOL, "connect", *arguments, "--step", str(STEP)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run


@pytest.mark.parametrize(
    "bitpix, bscale, bzero",
    [(16, 1, 32768), (16, 0.5, 30000), (32, 1, 0), (-32, 1, 0)],
    ids=["uint16", "scaled-int16", "int32", "float32"],
)
def test_an_extension_joins_and_keeps_its_type_keywords_and_blanks(tmp_path, bitpix, bscale, bzero):
    split, joined = split_plane()
    if bitpix < 0:
        stored = split.astype(np.float32)
    else:
        stored = np.round((np.nan_to_num(split) - bzero) / bscale).astype({16: np.int16, 32: np.int32}[bitpix])
        stored[np.isnan(split)] = -1
    source = tmp_path / "map.fits"
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(stored, name="OPD")]).writeto(source)
    # The stored integers as they are, with the keywords that scale them.
    with fits.open(source, mode="update", do_not_scale_image_data=True) as hdus:
        header = hdus["OPD"].header
        if bitpix > 0:
            header["BSCALE"] = bscale
            header["BZERO"] = bzero
            header["BLANK"] = -1
        header["BUNIT"] = ("nm", "optical path difference")
        header["WAVELEN"] = (632.8, "[nm] test wavelength")

    output = tmp_path / "joined.fits"
    run = connect(f"{source}[OPD]", "-o", str(output), "--json")
    assert run.stderr == ""
    assert '"unit":"nm"' in run.stdout

    # Read as stored: astropy hands uint16 back without applying BLANK.
    with fits.open(output, do_not_scale_image_data=True) as written:
        header = written[0].header
        assert header["BITPIX"] == bitpix
        assert header.get("BSCALE", 1) == bscale and header.get("BZERO", 0) == bzero
        assert header["BUNIT"] == "nm"
        assert header.comments["BUNIT"] == "optical path difference"
        assert header["WAVELEN"] == 632.8
        assert header.comments["WAVELEN"] == "[nm] test wavelength"
        assert any("tsq-spider connect --step 16" in line for line in header["HISTORY"])
        data = written[0].data.astype(np.float64)
        if bitpix > 0:
            assert header["BLANK"] == -1
            data = np.where(data == -1, np.nan, bzero + bscale * data)
        np.testing.assert_array_equal(np.isnan(data), np.isnan(joined))
        valid = ~np.isnan(joined)
        np.testing.assert_array_equal(data[valid], joined[valid])


def test_a_cube_joins_frame_by_frame(tmp_path):
    cube = np.stack([np.nan_to_num(split_plane(shift)[0], nan=-5) for shift in range(4)]).astype(np.int32)
    source = tmp_path / "cube.fits"
    fits.PrimaryHDU(cube).writeto(source)

    output = tmp_path / "joined.fits"
    run = connect(str(source), "--nodata", "-5", "-o", str(output), "-j", "2", "--json")
    lines = run.stdout.splitlines()
    assert len(lines) == 5
    assert '"frames":4' in lines[-1]
    with fits.open(output) as written:
        assert written[0].header["BLANK"] == -5
        data = written[0].data
        assert data.shape == (4, 20, 40)
        for index, frame in enumerate(data):
            expected = split_plane(index)[1]
            valid = ~np.isnan(expected)
            np.testing.assert_array_equal(frame[valid], expected[valid])


def test_a_tile_compressed_image_is_read_through_cfitsio(tmp_path):
    split, joined = split_plane()
    stored = np.nan_to_num(split, nan=-5).astype(np.int32)
    source = tmp_path / "packed.fits"
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(stored, name="OPD")]).writeto(source)

    output = tmp_path / "joined.fits"
    connect(f"{source}[OPD]", "--nodata", "-5", "-o", str(output))
    data = fits.getdata(output).astype(np.float64)
    valid = ~np.isnan(joined)
    np.testing.assert_array_equal(data[valid], joined[valid])
