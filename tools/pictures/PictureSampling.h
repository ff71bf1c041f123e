#pragma once
#include <cstdint>

namespace tsq::cli {

// Pictures show the map pixel for pixel up to this many pixels a side; a
// larger map is shrunk by the smallest whole factor that brings it there.
constexpr int32_t LargestPictureSide = 2048;
// A map smaller than this on its longer side is enlarged by the smallest
// whole factor that brings it there, each map pixel a square block, so that
// a 64 x 64 map can be seen and its labels read.
constexpr int32_t SmallestPictureSide = 512;

// How map pixels become picture pixels: `factor` x `factor` map pixels make
// one cell, and each cell is `zoom` x `zoom` picture pixels; one of the two
// is 1.
struct PictureSampling {
    int32_t factor = 1;
    int32_t zoom = 1;
    int32_t cellsWide = 0, cellsHigh = 0;
    int32_t width = 0;  // of the map part of a picture, in picture pixels
    int32_t height = 0;

    // The picture pixel at the middle of the cell holding map row or column `at`.
    int32_t PictureOf(int32_t at) const { return at / factor * zoom + zoom / 2; }
    // Picture pixels a map pixel covers, on average.
    double AreaOfMapPixel() const { return static_cast<double>(zoom) * zoom / (static_cast<double>(factor) * factor); }
};

PictureSampling SamplingOf(int32_t mapWidth, int32_t mapHeight);

// The scale of label text on a picture of this height: large enough to read
// on big pictures, never below one font pixel per picture pixel.
int32_t LabelScale(int32_t pictureHeight);

}  // namespace tsq::cli
