/*
 * Connects a map in place through the plain or the threaded library call and reports success, the
 * time of that call alone and, on failure, a reason.
 */
#include "tools/map/MapConnection.h"

#include <chrono>

#include "tsq_refine.h"
#include "tsq_spider.h"
#include "tools/map/MapObstacles.h"
#include "tools/map/MapRecord.h"

namespace tsq::cli {

ConnectionOutcome ConnectMap(PhaseMap& map, int32_t step, int32_t threads) {
    ConnectionOutcome outcome;
    if (!FitsRecord(map)) {
        outcome.reason = ExplainFalse(map);
        return outcome;
    }
    const PhaseMapRecord record = RecordOf(map);
    const auto start = std::chrono::steady_clock::now();
    // The threaded call returns a code to compare, the plain one a truth value. A thread count of
    // 1 or less takes the plain call.
    outcome.ok = threads > 1 ? tsq_connect_spider_threaded(&record, step, threads) == TSQ_REFINE_OK
                             : tsq_connect_spider(&record, step);
    const auto end = std::chrono::steady_clock::now();
    outcome.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    // This reads the map after the call, so it depends on a failed call leaving the values as they
    // were.
    if (!outcome.ok) outcome.reason = ExplainFalse(map);
    return outcome;
}

}  // namespace tsq::cli
