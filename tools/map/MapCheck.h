#pragma once
// What the refine library says of a joined map, and its repair.
#include <cstdint>
#include <string>
#include <vector>

#include "tsq_refine.h"
#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// A region the tool calls doubtful: the check cannot say it is right as it
// stands, because its offset is not clearly 0 steps (it is confidently a
// whole step off, or not clearly near any whole step) or nothing near it
// tells.
bool IsDoubtful(const TsqRegionReport& report);

struct CheckVerdict {
    bool ok = false;
    std::string reason;                    // why the check failed, when it did
    std::vector<TsqRegionReport> reports;  // per region, ids as FindRegions gives them
    int64_t doubtful = 0;
    double milliseconds = 0.0;
};

// Checks `map` through the refine library; the map is only read. A map too
// large for the record is not passed on and gives a failed verdict.
CheckVerdict CheckMap(PhaseMap& map, int32_t step);

struct RefineOutcome {
    bool ok = false;
    std::string reason;
    int32_t moved = 0;  // regions the refine moved
    double milliseconds = 0.0;
};

// Moves the regions the check is sure of, in place; on failure the map is as
// it was.
RefineOutcome RefineMap(PhaseMap& map, int32_t step);

}  // namespace tsq::cli
