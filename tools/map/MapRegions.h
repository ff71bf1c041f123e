#pragma once
#include <cstdint>
#include <vector>

#include "tools/map/PhaseMap.h"
#include "tools/map/RegionLabels.h"

namespace tsq::cli {

struct RegionSummary {
    int32_t id = 0;
    int64_t pixels = 0;
    // The bounding window: first and one-past-last column and row.
    int32_t firstColumn = 0, firstRow = 0, endColumn = 0, endRow = 0;
    size_t firstPixel = 0;  // index of the region's first pixel in raster order
};

struct MapRegions {
    RegionLabels labels;
    std::vector<RegionSummary> regions;  // in id order
};

// The 4-connected regions of valid pixels, found by the same labeller, on the
// same imported matrix, as the library's connection uses, so that ids and
// sizes are the ones the library sees. The map must fit a record. Throws
// std::bad_alloc when the labeller runs out of memory, std::runtime_error on
// any other failure of it.
MapRegions FindRegions(const PhaseMap& map);

// The whole steps each region moved from `before` to `after` (same map
// before and after a successful connection). 0 for every region when the
// step is 0.
std::vector<int64_t> StepsMoved(const MapRegions& regions, const PhaseMap& before, const PhaseMap& after,
                                int32_t step);

}  // namespace tsq::cli
