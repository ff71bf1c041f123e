#pragma once
// The regions of a window of cells found by the plain flood fill of the map
// generator, with no code of the library's labeller: the ground truth that
// the labeller is held to.
#include <cstdint>
#include <vector>

#include "core/DataWindow2D.h"
#include "core/RegionInfo.h"

namespace tsq::testkit {

namespace Core = Velmor::Metrology::Analysis::Core;

struct ReferenceLabels {
    // Per cell, row by row over the window: its region, -1 where no data.
    std::vector<int32_t> labels;
    // Region i: id i and the bounding window of its cells, in the window's
    // coordinates; and its cell count.
    std::vector<Core::RegionInfo> regions;
    std::vector<int32_t> sizes;
};

// The 4-connected regions of the valid cells of `cells`, numbered in the
// raster order of their first cells.
ReferenceLabels LabelByFloodFill(const Core::DataWindow2D<double>& cells);

}  // namespace tsq::testkit
