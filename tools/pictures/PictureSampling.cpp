#include "tools/pictures/PictureSampling.h"

#include <algorithm>

namespace tsq::cli {
namespace {

int32_t CeilDivide(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b - 1) / b); }

}  // namespace

PictureSampling SamplingOf(int32_t mapWidth, int32_t mapHeight) {
    PictureSampling sampling;
    const int32_t side = std::max({mapWidth, mapHeight, 1});
    sampling.factor = CeilDivide(side, LargestPictureSide);
    sampling.width = CeilDivide(std::max(mapWidth, 0), sampling.factor);
    sampling.height = CeilDivide(std::max(mapHeight, 0), sampling.factor);
    return sampling;
}

int32_t LabelScale(int32_t pictureHeight) { return std::clamp(pictureHeight / 300, 1, 4); }

}  // namespace tsq::cli
