// The whole call on spider maps of 1024^2 to 4096^2, against the bare import
// and export of the same map, which no connection can avoid; and the radius
// pass of the second phase on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/DoubleMatrix2D.h"
#include "host/PhaseMapExchange.h"
#include "include/tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;

constexpr int32_t Step = 1024;
constexpr double QuarterTurn = 1.5707963267948966;

// An annulus of 25 % obscuration filling 90 % of the frame, two vanes across
// it (four regions), a smooth surface of a few waves with coma and spherical,
// a little noise, and each quarter of the annulus moved by its own steps.
std::vector<int32_t> MakeSpiderMap(int32_t size) {
    std::mt19937_64 engine(static_cast<uint64_t>(size));
    const double radius = 0.45 * size, inner = 0.25 * radius, halfVane = 0.01 * size;
    const double c0 = 0.5 * size + 0.7, vaneAngle = 0.3;
    const int32_t sectorSteps[4] = {0, 3, -2, 1};
    std::vector<int32_t> map(static_cast<size_t>(size) * size, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < size; ++r) {
        for (int32_t c = 0; c < size; ++c) {
            const double dx = c - c0, dy = r - c0, distance = std::hypot(dx, dy);
            if (distance > radius || distance < inner) continue;
            if (std::fabs(-std::sin(vaneAngle) * dx + std::cos(vaneAngle) * dy) < halfVane) continue;
            if (std::fabs(std::cos(vaneAngle) * dx + std::sin(vaneAngle) * dy) < halfVane) continue;
            const double x = dx / radius, y = dy / radius, rho2 = x * x + y * y;
            const double noise = static_cast<double>(engine() >> 11) * 0x1.0p-53 - 0.5;
            const double waves = 0.8 * x - 0.4 * y + 0.6 * (2 * rho2 - 1) + 0.9 * (3 * rho2 - 2) * x +
                                 0.7 * (6 * rho2 * rho2 - 6 * rho2 + 1) + 0.02 * noise;
            const double turned = std::atan2(dy, dx) - vaneAngle;
            const int32_t sector = static_cast<int32_t>(std::floor(turned / QuarterTurn)) & 3;
            map[static_cast<size_t>(r * size + c)] =
                static_cast<int32_t>(std::lround(waves * Step)) + sectorSteps[sector] * Step;
        }
    }
    return map;
}

const std::vector<int32_t>& SpiderMap(int32_t size) {
    static std::map<int32_t, std::vector<int32_t>> maps;
    auto found = maps.find(size);
    if (found == maps.end()) found = maps.emplace(size, MakeSpiderMap(size)).first;
    return found->second;
}

PhaseMapRecord RecordOf(std::vector<int32_t>& pixels, int32_t size) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(size);
    record.height = static_cast<int16_t>(size);
    record.data = pixels.data();
    return record;
}

void BM_WholeCall(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    const std::vector<int32_t>& scrambled = SpiderMap(size);
    std::vector<int32_t> pixels = scrambled;
    const PhaseMapRecord record = RecordOf(pixels, size);
    for (auto _ : state) {
        state.PauseTiming();
        pixels = scrambled;
        state.ResumeTiming();
        if (!tsq_connect_spider(&record, Step)) state.SkipWithError("the call returned false");
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

// What the entry point costs with no connection at all: size the matrix,
// import, export.
void BM_ImportExportRoundTrip(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::vector<int32_t> pixels = SpiderMap(size);
    const PhaseMapRecord record = RecordOf(pixels, size);
    for (auto _ : state) {
        Core::DoubleMatrix2D matrix;
        (void)matrix.Resize(size, size);
        bool ok = Host::ImportPhaseMap(record, matrix.GetInternalMat());
        ok = ok && Host::ExportPhaseMap(matrix.GetInternalMat(), record);
        if (!ok) state.SkipWithError("the round trip failed");
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_SliceRadius(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::vector<int32_t> pixels = SpiderMap(size);
    const PhaseMapRecord record = RecordOf(pixels, size);
    Core::DoubleMatrix2D matrix;
    (void)matrix.Resize(size, size);
    (void)Host::ImportPhaseMap(record, matrix.GetInternalMat());
    const Core::DataWindow2D<double>& window = matrix.GetInternalWin();
    const Core::Point2D centre = Connect::SliceCentre(window.FindMinEnclosing());
    for (auto _ : state) {
        double radius = 0.0;
        if (!Connect::FindSliceRadius(window, centre, radius).IsOk()) state.SkipWithError("no valid pixel");
        benchmark::DoNotOptimize(radius);
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

BENCHMARK(BM_WholeCall)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportExportRoundTrip)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SliceRadius)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
