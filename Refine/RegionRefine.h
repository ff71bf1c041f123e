#pragma once
// The refine: which regions to move, and by how many steps.
#include <cstdint>
#include <vector>

#include "Refine/LocalLevel.h"
#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

// Rounds of check and move after which the refine stops, moved or not. On
// the accuracy maps (tsq_accuracy --kinds all --cases 50: 498 refines) the
// second round never moved a region, since a move changes only the moved
// region's level; four leave room for a move that tips the map's level and
// bound a refine at four estimates where a round could undo the last.
constexpr int32_t MaxRefineRounds = 4;

// Checks, moves in `samples` every region that is confidently a whole
// number of steps off, and checks again until a round moves nothing or
// MaxRefineRounds have run. Gives the whole steps each region moved in all,
// to be subtracted (times `step`) from its pixels. Throws std::bad_alloc
// when memory runs out.
std::vector<int64_t> PlanMoves(RegionSamples& samples, const MapPixels& pixels, double step);

}  // namespace Velmor::Metrology::Analysis::Refine
