/*
 * Chooses how a map is shrunk or enlarged for display, judging by its longer side so that both
 * directions share one factor. A 3000 x 1000 map gets factor 2 and becomes 1500 x 500; a 64 x 32
 * map gets zoom 8 and becomes 512 x 256.
 */
#include "tools/pictures/PictureSampling.h"

#include <algorithm>

namespace tsq::cli {
namespace {

int32_t CeilDivide(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b - 1) / b); }

}  // namespace

PictureSampling SamplingOf(int32_t mapWidth, int32_t mapHeight) {
    PictureSampling sampling;
    // At least 1, so that an empty map does not divide by zero below.
    const int32_t side = std::max({mapWidth, mapHeight, 1});
    sampling.factor = CeilDivide(side, LargestPictureSide);
    // Below 512 the enlarged side stays under 1024, well inside the largest.
    if (side < SmallestPictureSide) sampling.zoom = CeilDivide(SmallestPictureSide, side);
    sampling.cellsWide = CeilDivide(std::max(mapWidth, 0), sampling.factor);
    sampling.cellsHigh = CeilDivide(std::max(mapHeight, 0), sampling.factor);
    sampling.width = sampling.cellsWide * sampling.zoom;
    sampling.height = sampling.cellsHigh * sampling.zoom;
    return sampling;
}

int32_t LabelScale(int32_t pictureHeight) { return std::clamp(pictureHeight / 300, 1, 4); }

}  // namespace tsq::cli
