/*
 * Takes one seeded map through all the methods and judges the results region by region. The call
 * works on a copy of the scrambled map, the check reads its result, and the refine works on a copy
 * of that result, so the maps before and after the refine can both be judged. The two joint fits
 * start again from the scrambled map. Steps are restated against the reference region before
 * anything is called right, and the check's claims are kept only when its regions line up with the
 * truth's.
 */
#include "bench/accuracy/KindOutcome.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "bench/accuracy/CheckEstimates.h"
#include "bench/accuracy/ZernikeBaseline.h"
#include "testkit/HostRecord.h"
#include "testkit/ImportedMap.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace tsq::accuracy {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Region k's whole steps off the reference in `score`, or NotWholeSteps.
int64_t StepsOffReference(const synth::Score& score, size_t k, size_t reference) {
    const int64_t region = score.stepsOff[k], level = score.stepsOff[reference];
    // Without this guard the sentinel would enter the subtraction and look like a real count.
    // Otherwise a region at 3 with the reference at 2 is 1 step off.
    if (region == synth::Score::NotWholeSteps || level == synth::Score::NotWholeSteps)
        return synth::Score::NotWholeSteps;
    return region - level;
}

// A region of mixed steps is never right, as the sentinel is not 0. If the reference itself is
// mixed, no region of the map is right.
bool RightAt(const synth::Score& score, size_t k, size_t reference) {
    return StepsOffReference(score, k, reference) == 0;
}

// A joint fit on a copy of the scrambled map: whether it failed, and the map.
std::vector<int32_t> Fit(const synth::Case& c, ZernikeTerms terms, bool& failed, double& ms) {
    std::vector<int32_t> map = c.scrambled;
    PhaseMapRecord record = testkit::RecordOf(map, c.width, c.height);
    const Clock::time_point start = Clock::now();
    try {
        failed = !testkit::JoinThroughTheCore(record, c.step, [terms](auto& window, auto& ids, auto& regions, double s) {
            return JoinByZernikeFit(window, ids, regions, s, terms);
        });
    } catch (const std::exception&) {
        // An exception counts as a failure like a false return. The time is still taken, and the
        // map is returned as the fit left it and judged like the others.
        failed = true;
    }
    ms = MillisecondsSince(start);
    return map;
}

// Asks twice: first without a buffer, where "too small" is the expected answer and brings the
// count, then with a buffer of that size. Any other answer gives an empty list, which the caller
// sees as a mismatch of region counts.
std::vector<TsqRegionReport> CheckThroughTheInterface(const PhaseMapRecord& record, int32_t step) {
    int32_t count = 0;
    if (tsq_check_regions(&record, step, nullptr, 0, &count) != TSQ_REFINE_REPORTS_TOO_SMALL) return {};
    std::vector<TsqRegionReport> reports(static_cast<size_t>(count));
    if (tsq_check_regions(&record, step, reports.data(), count, &count) != TSQ_REFINE_OK) return {};
    return reports;
}

}  // namespace

// Among 40, 90 and 90 pixels this picks index 1. With no regions it would give 0, an index to
// nothing, so Evaluate returns before asking.
size_t ReferenceRegion(const synth::Case& c) {
    return static_cast<size_t>(std::max_element(c.regionSizes.begin(), c.regionSizes.end()) - c.regionSizes.begin());
}

MapOutcome Evaluate(synth::Kind kind, uint64_t seed) {
    const synth::Case c = synth::MakeKindCase(kind, seed);
    MapOutcome out;
    const size_t regions = c.regionSizes.size();
    if (regions == 0) return out;
    const size_t reference = ReferenceRegion(c);

    std::vector<int32_t> called = c.scrambled;
    const PhaseMapRecord callRecord = testkit::RecordOf(called, c.width, c.height);
    Clock::time_point start = Clock::now();
    out.callFailed = !tsq_connect_spider(&callRecord, c.step);
    out.callMs = MillisecondsSince(start);

    start = Clock::now();
    const CheckedRegions checked = CheckWithDeviations(callRecord, c.step);
    // This copy has to come after the call and before the refine: it is the refine's input, and it
    // leaves the called map as it was for judging.
    std::vector<int32_t> refined = called;
    PhaseMapRecord refineRecord = testkit::RecordOf(refined, c.width, c.height);
    int32_t moved = 0;
    out.refineFailed = tsq_refine_regions(&refineRecord, c.step, &moved) != TSQ_REFINE_OK;
    out.checkRefineMs = MillisecondsSince(start);
    // Runs after the timer has been read, so this second check is not part of the check and refine
    // time.
    const std::vector<TsqRegionReport> finalReports = CheckThroughTheInterface(refineRecord, c.step);

    const std::vector<int32_t> fit15 = Fit(c, ZernikeTerms::Fringe15, out.fit15Failed, out.fit15Ms);
    const std::vector<int32_t> fit45 = Fit(c, ZernikeTerms::RadialOrder8, out.fit45Failed, out.fit45Ms);

    const synth::Score callScore = synth::Judge(c, called), refineScore = synth::Judge(c, refined);
    const synth::Score fit15Score = synth::Judge(c, fit15), fit45Score = synth::Judge(c, fit45);
    // The lists are read by region index below, so equal lengths must be settled first.
    out.checksMatch = checked.ok && checked.estimates.size() == regions && finalReports.size() == regions;
    out.regions.resize(regions);
    for (size_t k = 0; k < regions; ++k) {
        RegionOutcome& r = out.regions[k];
        r.pixels = c.regionSizes[k];
        r.reference = k == reference;
        r.rightAfterCall = RightAt(callScore, k, reference);
        r.rightAfterRefine = RightAt(refineScore, k, reference);
        r.rightAfterFit15 = RightAt(fit15Score, k, reference);
        r.rightAfterFit45 = RightAt(fit45Score, k, reference);
        r.stepsOffAfterCall = StepsOffReference(callScore, k, reference);
        r.stepsOffAfterRefine = StepsOffReference(refineScore, k, reference);
        // The verdicts above need only the truth and are filled in regardless; what follows needs
        // matching reports.
        if (!out.checksMatch) continue;
        const auto& estimate = checked.estimates[k];
        r.offset = estimate.OffsetSteps;
        r.confidence = estimate.Confidence;
        r.deviation = estimate.DeviationSteps;
        r.flaggedAfterCall = Flagged(estimate);
        r.trustedAfterRefine = finalReports[k].state == TSQ_REGION_JOINED;
        if (checked.pixels[k] != r.pixels || finalReports[k].pixels != r.pixels) out.checksMatch = false;
    }
    // A mismatch may show up only at a later region, when earlier ones already carry flags, so the
    // flags of the whole map are cleared.
    if (!out.checksMatch)
        for (RegionOutcome& r : out.regions) r.flaggedAfterCall = r.trustedAfterRefine = false;
    return out;
}

}  // namespace tsq::accuracy
