#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/map/RegionLabels.h"
#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// Each region in its own colour, pixels of no region in grey, under `title`,
// and each region large enough to hold its label marked with its id at its
// centre, followed by the whole steps added to it when `added` (one count a
// region, by id) says it moved: "3 +2". The map part is the map's size,
// shrunk like the false-colour one; a shrunk pixel shows the first region in
// raster order among the map pixels it stands for. A region that `doubted`
// (by id) marks is hatched with diagonal lines in the contrasting ink, so
// that even one too small for a label shows, and its label ends in " ?".
Canvas DrawRegions(const RegionLabels& labels, const std::string& title, const std::vector<int64_t>& added = {},
                   const std::vector<bool>& doubted = {});

}  // namespace tsq::cli
