#pragma once
#include <cstdint>
#include <vector>

namespace tsq::synth {

// The 4-connected regions of the pixels where `valid` is 1, numbered 0, 1,
// 2, ... in the raster order of each region's first pixel (the library's
// labeller numbers them the same way); -1 where `valid` is 0. `sizes`
// receives the pixel count of each region.
std::vector<int32_t> LabelRegions(const std::vector<uint8_t>& valid, int32_t width, int32_t height,
                                  std::vector<int32_t>& sizes);

}  // namespace tsq::synth
