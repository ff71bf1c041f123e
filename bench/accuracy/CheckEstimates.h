#pragma once
// The check as the C interface runs it, but with every estimate whole: the
// C report leaves out the deviation of each offset, which a reliability
// table needs.
#include <cstdint>
#include <vector>

#include "Refine/RegionCheck.h"
#include "tsq_spider.h"

namespace tsq::accuracy {

struct CheckedRegions {
    bool ok = false;  // false when the map could not be labelled or memory ran out
    std::vector<Velmor::Metrology::Analysis::Refine::RegionEstimate> estimates;  // in region id order
    std::vector<int64_t> pixels;                                                // per region
};

// What tsq_check_regions() reports on `record`, estimates in full.
CheckedRegions CheckWithDeviations(const PhaseMapRecord& record, int32_t step);

// Not joined in the report's terms: doubtful, or confidently a whole number
// of steps other than 0 off, which the refine moves.
bool Flagged(const Velmor::Metrology::Analysis::Refine::RegionEstimate& estimate);

}  // namespace tsq::accuracy
