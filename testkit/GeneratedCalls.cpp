/*
 * Runs a generated case's map through the full call or the first phase alone, writing into the
 * vector that the result carries back.
 */
#include "testkit/GeneratedCalls.h"

#include <utility>

#include "Connect/ConnectSharedCode.h"
#include "testkit/HostRecord.h"
#include "testkit/ImportedMap.h"
#include "tsq_spider.h"

namespace tsq::testkit {

CallResult CallOn(const synth::Case& c, std::vector<int32_t> map) {
    CallResult result;
    // The record points at result.map's pixels, so the map must be moved in first.
    result.map = std::move(map);
    const PhaseMapRecord record = RecordOf(result.map, c.width, c.height);
    result.ok = tsq_connect_spider(&record, c.step);
    return result;
}

CallResult FirstPhaseOn(const synth::Case& c, std::vector<int32_t> map) {
    CallResult result;
    result.map = std::move(map);
    const PhaseMapRecord record = RecordOf(result.map, c.width, c.height);
    // The phase's status is dropped and true returned, so a failed phase still reaches the export;
    // ok turns false only when import, labelling or export fails.
    result.ok = JoinThroughTheCore(record, c.step, [](auto& window, auto& ids, auto& regions, double step) {
        (void)Velmor::Metrology::Analysis::Connect::ConnectByLeastSquares(window, ids, regions, step);
        return true;
    });
    return result;
}

}  // namespace tsq::testkit
