/*
 * Times one way of joining, chosen by Method, on a fresh copy of a case's scrambled map. Run puts
 * the copy in the result and lays a record over it, so that the join writes where the result is
 * read, then lets RunOnce pick the steps. The two-stage methods chain with &&: a failed join skips
 * the check or the refine.
 */
#include "bench/accuracy/Methods.h"

#include <chrono>
#include <exception>

#include "bench/accuracy/ZernikeBaseline.h"
#include "Connect/ConnectSharedCode.h"
#include "testkit/HostRecord.h"
#include "testkit/ImportedMap.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace tsq::accuracy {
namespace {

using namespace Velmor::Metrology::Analysis;

bool FirstPhaseAlone(const PhaseMapRecord& record, int32_t step) {
    // Like the full call, a failing phase still gives the map back.
    return testkit::JoinThroughTheCore(record, step, [](auto& window, auto& ids, auto& regions, double s) {
        (void)Connect::ConnectByLeastSquares(window, ids, regions, s);
        return true;
    });
}

bool Check(const PhaseMapRecord& record, int32_t step, std::vector<TsqRegionReport>& reports) {
    // The first call offers no room for reports and serves to learn the count. With 7 regions it
    // sets count to 7 and answers that the buffer is too small; the vector is resized to 7 and the
    // second call fills it. At a count of 0 the first status is passed over and the second call's
    // decides.
    int32_t count = 0;
    if (tsq_check_regions(&record, step, nullptr, 0, &count) != TSQ_REFINE_REPORTS_TOO_SMALL && count != 0)
        return false;
    reports.resize(static_cast<size_t>(count));
    return tsq_check_regions(&record, step, reports.data(), count, &count) == TSQ_REFINE_OK;
}

bool Refine(PhaseMapRecord& record, int32_t step) {
    int32_t moved = 0;
    return tsq_refine_regions(&record, step, &moved) == TSQ_REFINE_OK;
}

bool RunOnce(Method method, PhaseMapRecord& record, int32_t step, std::vector<TsqRegionReport>& reports) {
    switch (method) {
        case Method::FullCall:
            return tsq_connect_spider(&record, step);
        case Method::FirstPhase:
            return FirstPhaseAlone(record, step);
        case Method::Baseline:
            return testkit::JoinThroughTheCore(record, step, [](auto& window, auto& ids, auto& regions, double s) {
                return JoinByZernikeFit(window, ids, regions, s);
            });
        case Method::CallCheck:
            return tsq_connect_spider(&record, step) && Check(record, step, reports);
        case Method::CallRefine:
            return tsq_connect_spider(&record, step) && Refine(record, step);
        case Method::FirstPhaseCheck:
            return FirstPhaseAlone(record, step) && Check(record, step, reports);
        case Method::FirstPhaseRefine:
            return FirstPhaseAlone(record, step) && Refine(record, step);
    }
    // Reached only by a value outside the enum, since every case above returns.
    return false;
}

}  // namespace

const char* MethodName(Method method) {
    switch (method) {
        case Method::FullCall: return "full call";
        case Method::FirstPhase: return "first phase";
        case Method::Baseline: return "baseline";
        case Method::CallCheck: return "call + check";
        case Method::CallRefine: return "call + refine";
        case Method::FirstPhaseCheck: return "first + check";
        case Method::FirstPhaseRefine: return "first + refine";
    }
    return "?";
}

MethodResult Run(Method method, const synth::Case& c) {
    MethodResult result;
    result.map = c.scrambled;
    PhaseMapRecord record = testkit::RecordOf(result.map, c.width, c.height);
    // The clock starts once the copy and the record exist, so neither is timed; the check's count
    // call and the resizing of its report vector are.
    const auto start = std::chrono::steady_clock::now();
    try {
        result.ok = RunOnce(method, record, c.step, result.reports);
    } catch (const std::exception&) {
        // A throw counts as a failed result and does not end the benchmark; the time up to it is
        // still taken below.
        result.ok = false;
    }
    result.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace tsq::accuracy
