/*
 * Runs the refine library's region check and its repair on a count map and times the calls. Both
 * CheckMap and RefineMap first test that the sides fit a record, then lay the record over the
 * map's own values, so no pixels are copied. A refusal or an error code comes back as ok false
 * with a reason, not as an exception. CheckMap also tallies the reports by state, and Vouched
 * relies on those tallies.
 */
#include "tools/map/MapCheck.h"

#include <chrono>

#include "tools/map/MapRecord.h"

namespace tsq::cli {
namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const char* const TooLarge = "the map is larger than a record can describe";

}  // namespace

RegionState StateOf(const TsqRegionReport& report) {
    switch (report.state) {
        case TSQ_REGION_JOINED: return RegionState::Joined;
        case TSQ_REGION_OFF: return RegionState::Off;
        default: return RegionState::Doubtful;
    }
}

const char* StateName(RegionState state) {
    switch (state) {
        case RegionState::Joined: return "joined";
        case RegionState::Off: return "off";
        case RegionState::Doubtful: return "doubtful";
    }
    // Reached only by a value outside the enum; it gives the same answer as the fallback in
    // StateOf.
    return "doubtful";
}

CheckVerdict CheckMap(const PhaseMap& map, int32_t step) {
    CheckVerdict verdict;
    if (!FitsRecord(map)) {
        verdict.reason = TooLarge;
        return verdict;
    }
    // The record's pointer is not const, but the check only reads through it.
    const PhaseMapRecord record = RecordOf(const_cast<PhaseMap&>(map));
    const auto start = std::chrono::steady_clock::now();
    int32_t count = 0;
    // Asks with no buffer first, to learn the number of regions. With 3 regions the code says the
    // buffer is too small, count is 3, and the second call fills 3 reports. If this call succeeds,
    // the list stays empty. The time measured covers both calls.
    int code = tsq_check_regions(&record, step, nullptr, 0, &count);
    if (code == TSQ_REFINE_REPORTS_TOO_SMALL) {
        verdict.reports.resize(static_cast<size_t>(count));
        code = tsq_check_regions(&record, step, verdict.reports.data(), count, &count);
    }
    verdict.milliseconds = MillisecondsSince(start);
    if (code != TSQ_REFINE_OK) {
        // The list may have been sized already, so it is cleared to keep a failed verdict from
        // carrying reports.
        verdict.reports.clear();
        verdict.reason = std::string("the check failed: ") + tsq_refine_error_text(code);
        return verdict;
    }
    verdict.ok = true;
    for (const TsqRegionReport& report : verdict.reports) {
        const RegionState state = StateOf(report);
        verdict.off += state == RegionState::Off;
        verdict.doubtful += state == RegionState::Doubtful;
    }
    return verdict;
}

RefineOutcome RefineMap(PhaseMap& map, int32_t step) {
    RefineOutcome outcome;
    if (!FitsRecord(map)) {
        outcome.reason = TooLarge;
        return outcome;
    }
    // The record points into `map`, so the refine changes the caller's pixels directly.
    PhaseMapRecord record = RecordOf(map);
    const auto start = std::chrono::steady_clock::now();
    const int code = tsq_refine_regions(&record, step, &outcome.moved);
    outcome.milliseconds = MillisecondsSince(start);
    outcome.ok = code == TSQ_REFINE_OK;
    if (!outcome.ok) outcome.reason = std::string("the refine failed: ") + tsq_refine_error_text(code);
    return outcome;
}

}  // namespace tsq::cli
