#pragma once
// What the refine library says of a joined map, and its repair.
#include <cstdint>
#include <string>
#include <vector>

#include "tsq_refine.h"
#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// The check's three states, as the refine library's header defines them.
enum class RegionState { Joined, Off, Doubtful };

// The state of a report. A state the header does not define is doubtful:
// nothing can be vouched for by a word the tool does not know.
RegionState StateOf(const TsqRegionReport& report);

// "joined", "off" or "doubtful": the header's words, in the table and the
// JSON alike.
const char* StateName(RegionState state);

struct CheckVerdict {
    bool ok = false;
    std::string reason;                    // why the check failed, when it did
    std::vector<TsqRegionReport> reports;  // per region, ids as FindRegions gives them
    int64_t off = 0;                       // regions in each state but joined
    int64_t doubtful = 0;
    double milliseconds = 0.0;

    // The check ran and found every region joined.
    bool Vouched() const { return ok && off == 0 && doubtful == 0; }
};

// Checks `map` through the refine library; the map is only read. A map too
// large for the record is not passed on and gives a failed verdict.
CheckVerdict CheckMap(const PhaseMap& map, int32_t step);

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
