#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/map/RegionLabels.h"
#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// The whole steps added to each region (`added`, one count a region, by id):
// a region left as it was in pale grey, one moved up in red and one moved
// down in blue, deeper the more steps, each large enough marked with its
// count, pixels of no region in grey, under `title`, with a legend at the
// right of every count that occurs and how many regions moved by it.
Canvas DrawMoves(const RegionLabels& labels, const std::vector<int64_t>& added, const std::string& title);

// The colour of a move of `steps` when the largest move is `largest` steps.
Rgb MoveColour(int64_t steps, int64_t largest);

}  // namespace tsq::cli
