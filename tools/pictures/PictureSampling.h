#pragma once
#include <cstdint>

namespace tsq::cli {

// Pictures show the map pixel for pixel up to this many pixels a side; a
// larger map is shrunk by the smallest whole factor that brings it there.
constexpr int32_t LargestPictureSide = 2048;

struct PictureSampling {
    int32_t factor = 1;  // each picture pixel stands for factor x factor map pixels
    int32_t width = 0;
    int32_t height = 0;
};

PictureSampling SamplingOf(int32_t mapWidth, int32_t mapHeight);

// The scale of label text on a picture of this height: large enough to read
// on big pictures, never below one font pixel per picture pixel.
int32_t LabelScale(int32_t pictureHeight);

}  // namespace tsq::cli
