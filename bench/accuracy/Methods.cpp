#include "bench/accuracy/Methods.h"

#include <chrono>
#include <exception>

#include "Connect/ConnectSharedCode.h"
#include "bench/accuracy/ZernikeBaseline.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionFinderConnected.h"
#include "host/PhaseMapExchange.h"
#include "include/tsq_spider.h"

namespace tsq::accuracy {
namespace {

using namespace Velmor::Metrology::Analysis;

PhaseMapRecord RecordOf(std::vector<int32_t>& map, const synth::Case& c) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(c.width);
    record.height = static_cast<int16_t>(c.height);
    record.data = map.data();
    return record;
}

// Takes the map in and labels it as the full call does, runs `join` on the
// labelled window, and gives the map back.
template <class Join>
bool ThroughTheCore(const PhaseMapRecord& record, double step, Join join) {
    Core::DoubleMatrix2D matrix;
    if (!matrix.Resize(record.width, record.height).IsOk()) return false;
    if (!Host::ImportPhaseMap(record, matrix.GetInternalMat())) return false;
    Core::DataWindow2D<double>& window = matrix.GetInternalWin();
    Core::RegionIdMatrix2D ids(window.Geometry());
    Core::RegionInfoArray regions(0);
    Core::RegionFinderConnected finder;
    finder.MinimumSize = 0;
    finder.SetMatrix(window);
    finder.MakeRegions(ids, regions);
    if (!finder.GetStatus().IsOk()) return false;
    if (!join(window, ids, regions, step)) return false;
    return Host::ExportPhaseMap(matrix.GetInternalMat(), record);
}

bool RunOnce(Method method, const PhaseMapRecord& record, int32_t step) {
    switch (method) {
        case Method::FullCall:
            return tsq_connect_spider(&record, step);
        case Method::FirstPhase:
            // Like the full call, a failing phase still gives the map back.
            return ThroughTheCore(record, step, [](auto& window, auto& ids, auto& regions, double s) {
                (void)Connect::ConnectByLeastSquares(window, ids, regions, s);
                return true;
            });
        case Method::Baseline:
            return ThroughTheCore(record, step, [](auto& window, auto& ids, auto& regions, double s) {
                return JoinByZernikeFit(window, ids, regions, s);
            });
    }
    return false;
}

}  // namespace

const char* MethodName(Method method) {
    switch (method) {
        case Method::FullCall: return "full call";
        case Method::FirstPhase: return "first phase";
        case Method::Baseline: return "baseline";
    }
    return "?";
}

MethodResult Run(Method method, const synth::Case& c) {
    MethodResult result;
    result.map = c.scrambled;
    const PhaseMapRecord record = RecordOf(result.map, c);
    const auto start = std::chrono::steady_clock::now();
    try {
        result.ok = RunOnce(method, record, c.step);
    } catch (const std::exception&) {
        result.ok = false;
    }
    result.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace tsq::accuracy
