/*
 * Runs one map through the library and, for a real map, carries the result back to its values.
 * Counts go in as they are, while real values are first scaled to counts; the connection and the
 * optional refine then work on a copy, with `before` kept as the reference. The real values move
 * last, by what the counts show, so they take in the refine's moves too.
 */
#include "tools/commands/MapJoin.h"

#include <stdexcept>

#include "tools/errors/ToolError.h"

namespace tsq::cli {

MapJoin JoinMap(MapValues map, const StepValue& step, bool refine, int32_t threads) {
    MapJoin join;
    if (map.real) {
        try {
            join.scale = ChooseScale(*map.real, step.real);
        } catch (const std::range_error& tooWide) {
            join.outcome.reason = tooWide.what();
            return join;
        }
        join.before = ToCounts(*map.real, *join.scale);
        join.stepCounts = join.scale->stepCounts;
    } else {
        if (!step.whole)
            throw ToolError(ExitCode::Usage, "",
                            "step " + step.text + " is not a whole number, and an int32 map moves by whole counts");
        join.before = std::move(map.counts);
        join.stepCounts = *step.whole;
    }
    // A copy, not a move: `before` is needed below to work out the moves and to undo them.
    join.joined.counts = join.before;
    join.outcome = ConnectMap(join.joined.counts, join.stepCounts, threads);
    if (join.outcome.ok && refine) join.refined = RefineMap(join.joined.counts, join.stepCounts);
    if (!join.outcome.ok || !map.real) return join;
    try {
        join.float32HoldsMoves = MoveByWholeSteps(*map.real, join.before, join.joined.counts, *join.scale, step.real);
    } catch (const std::range_error& pastTheLargest) {
        // Refused like a false from the library: the map as it came, nothing moved.
        join.outcome.ok = false;
        join.outcome.reason = pastTheLargest.what();
        join.joined.counts = join.before;
        join.refined.reset();
        return join;
    }
    join.joined.real = std::move(map.real);
    return join;
}

}  // namespace tsq::cli
