#pragma once
#include <cstdint>
#include <vector>

#include "host/RecordRegions.h"
#include "tools/map/PhaseMap.h"
#include "tools/map/RegionLabels.h"

namespace tsq::cli {

// A region as the call and the check see it: same id, same pixels.
using RegionSummary = Velmor::Metrology::Analysis::Host::RecordRegion;

struct MapRegions {
    RegionLabels labels;
    std::vector<RegionSummary> regions;  // in id order
};

// The 4-connected regions of valid pixels, labelled by the record layer the
// call and the check label with, so that ids and sizes are theirs. The map
// must fit a record. Throws std::bad_alloc when the labeller runs out of
// memory, std::runtime_error on any other failure of it.
MapRegions FindRegions(const PhaseMap& map);

// The whole steps each region moved from `before` to `after` (same map
// before and after a successful connection). 0 for every region when the
// step is 0.
std::vector<int64_t> StepsMoved(const MapRegions& regions, const PhaseMap& before, const PhaseMap& after,
                                int32_t step);

}  // namespace tsq::cli
