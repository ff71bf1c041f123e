#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/map/RegionLabels.h"

namespace tsq::cli {

// Where a region's label goes: the pixel of the region nearest its centroid,
// so that the label sits on the region even when the region is not convex.
struct RegionSpot {
    int64_t pixels = 0;
    int32_t column = 0, row = 0;
};

std::vector<RegionSpot> RegionSpots(const RegionLabels& labels);

// The scale to draw `text` at on a region of `regionArea` picture pixels: up
// to twice `labelScale`, as large as it goes while covering no more than a
// quarter of the region; a small region gets the smallest label it still
// holds whole, and 0 (no label) if it holds none.
int32_t RegionLabelScale(double regionArea, const std::string& text, int32_t labelScale);

}  // namespace tsq::cli
