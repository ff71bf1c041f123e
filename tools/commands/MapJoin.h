#pragma once
#include <cstdint>
#include <optional>

#include "tools/commands/OptionValues.h"
#include "tools/map/CountScale.h"
#include "tools/map/MapCheck.h"
#include "tools/map/MapConnection.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// One map through the library: in its own counts, or, for a real map, scaled
// to counts and its values moved back by the whole steps the library chose.
struct MapJoin {
    ConnectionOutcome outcome;        // false too when float64 cannot hold a moved value
    PhaseMap before;                  // the counts handed to the library
    int32_t stepCounts = 0;
    std::optional<CountScale> scale;  // for a real map
    // The counts as the library gave them back (as before on false) and, for
    // a real map the library took, its values moved: what is written.
    MapValues joined;
    // With the refine asked for and the call's result true: what the refine
    // did to the counts, before a real map's values were moved.
    std::optional<RefineOutcome> refined;
    // For a real map: float32 holds every moved value exactly.
    bool float32HoldsMoves = true;
};

// Throws ToolError (usage) for a map of counts and a step that is not a
// whole number in the int32 range. A real map too wide in steps for the
// library's range is a false outcome, with the reason, and no counts at all;
// one whose moved values float64 cannot hold is a false outcome too, with
// its counts as they were before the call.
// With `refine`, the refine library moves what it is sure of right after the
// call. `threads` above 1 joins the map on that many threads (ConnectMap).
MapJoin JoinMap(MapValues map, const StepValue& step, bool refine, int32_t threads = 1);

}  // namespace tsq::cli
