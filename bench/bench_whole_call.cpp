// The whole call on spider maps of 1024^2, 2048^2 and 4096^2, against its
// floor (the same map to double and back in a tight loop, into buffers
// touched beforehand) and the bare import and export into fresh memory; the
// call's stages on that map: labelling, the first phase and the second phase
// (round trip + stages add up to the whole call); and the call on each shape
// of map of bench/maps/MapShapes.h. bench/ratios/tsq_ratios prints the same
// comparisons as a table of ratios.
// bench_second_phase_passes splits the second phase into its passes on the
// very same maps.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdint>
#include <map>
#include <vector>

#include "bench/BenchSpiderMap.h"
#include "bench/maps/MapShapes.h"
#include "Connect/ConnectSharedCode.h"
#include "core/DoubleMatrix2D.h"
#include "host/PhaseMapExchange.h"
#include "testkit/ImportedMap.h"
#include "tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;

using tsq::bench::AtEachSize;
using tsq::testkit::ImportedMap;
using tsq::bench::MakeSpiderMap;
using tsq::testkit::RecordOf;
using tsq::bench::Restore;
using tsq::bench::Step;

const std::vector<int32_t>& SpiderMap(int32_t size) {
    static std::map<int32_t, std::vector<int32_t>> maps;
    auto found = maps.find(size);
    if (found == maps.end()) found = maps.emplace(size, MakeSpiderMap(size)).first;
    return found->second;
}

int32_t SizeOf(const benchmark::State& state) { return static_cast<int32_t>(state.range(0)); }

void BM_WholeCall(benchmark::State& state) {
    const int32_t size = SizeOf(state);
    const std::vector<int32_t>& scrambled = SpiderMap(size);
    std::vector<int32_t> pixels = scrambled;
    const PhaseMapRecord record = RecordOf(pixels, size, size);
    for (auto _ : state) {
        state.PauseTiming();
        pixels = scrambled;
        state.ResumeTiming();
        if (!tsq_connect_spider(&record, Step)) state.SkipWithError("the call returned false");
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_WholeCallShape(benchmark::State& state) {
    const auto shape = static_cast<tsq::bench::Shape>(state.range(0));
    const int32_t size = static_cast<int32_t>(state.range(1));
    const std::vector<int32_t> scrambled = tsq::bench::MakeShape(shape, size);
    std::vector<int32_t> pixels = scrambled;
    const PhaseMapRecord record = RecordOf(pixels, size, size);
    state.SetLabel(tsq::bench::ShapeName(shape));
    for (auto _ : state) {
        state.PauseTiming();
        pixels = scrambled;
        state.ResumeTiming();
        if (!tsq_connect_spider(&record, Step)) state.SkipWithError("the call returned false");
    }
}

void ShapesAtEachSize(benchmark::internal::Benchmark* run) {
    for (tsq::bench::Shape shape : tsq::bench::AllShapes)
        for (int64_t size : {1024, 2048, 4096}) run->Args({static_cast<int64_t>(shape), size});
    run->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The floor: int32 to double and back, with the no-data code, into buffers
// allocated and touched before the clock starts.
void BM_Floor(benchmark::State& state) {
    const int32_t size = SizeOf(state);
    const std::vector<int32_t>& pixels = SpiderMap(size);
    std::vector<double> values(pixels.size(), 0.0);
    std::vector<int32_t> back(pixels.size(), 0);
    for (auto _ : state) {
        for (size_t k = 0; k < pixels.size(); ++k)
            values[k] = pixels[k] >= TSQ_INVALID_PHASE ? DBL_MAX : static_cast<double>(pixels[k]);
        for (size_t k = 0; k < pixels.size(); ++k)
            back[k] = values[k] == DBL_MAX ? TSQ_INVALID_PHASE : static_cast<int32_t>(values[k]);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

// What the entry point costs with no connection at all: size the matrix,
// import, export.
void BM_ImportExportRoundTrip(benchmark::State& state) {
    const int32_t size = SizeOf(state);
    std::vector<int32_t> pixels = SpiderMap(size);
    const PhaseMapRecord record = RecordOf(pixels, size, size);
    for (auto _ : state) {
        Core::DoubleMatrix2D matrix;
        (void)matrix.Resize(size, size);
        bool ok = Host::ImportPhaseMap(record, matrix.GetInternalMat());
        ok = ok && Host::ExportPhaseMap(matrix.GetInternalMat(), record);
        if (!ok) state.SkipWithError("the round trip failed");
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

// What ConnectRegions does before the phases: the ids, the region list and
// the labeller, built and run.
void BM_Labelling(benchmark::State& state) {
    const int32_t size = SizeOf(state);
    ImportedMap map(SpiderMap(size), size);
    for (auto _ : state) {
        Core::RegionIdMatrix2D ids(map.Window().Geometry());
        Core::RegionInfoArray regions(0);
        if (!tsq::testkit::LabelRegions(map.Window(), ids, regions)) state.SkipWithError("the labelling failed");
        state.counters["regions"] = regions.GetSize();
    }
}

void BM_FirstPhase(benchmark::State& state) {
    const int32_t size = SizeOf(state);
    ImportedMap map(SpiderMap(size), size);
    if (!map.labelled) state.SkipWithError("the labelling failed");
    const Core::DataMatrix2D<double> imported(map.Window());
    for (auto _ : state) {
        Restore(state, imported, map.Window());
        if (!Connect::ConnectByLeastSquares(map.Window(), map.ids, map.regions, Step).IsOk())
            state.SkipWithError("the first phase failed");
    }
}

// From the map as the first phase leaves it.
void BM_SecondPhase(benchmark::State& state) {
    const int32_t size = SizeOf(state);
    ImportedMap map(SpiderMap(size), size);
    if (!map.labelled || !Connect::ConnectByLeastSquares(map.Window(), map.ids, map.regions, Step).IsOk())
        state.SkipWithError("the labelling or the first phase failed");
    const Core::DataMatrix2D<double> firstPhased(map.Window());
    for (auto _ : state) {
        Restore(state, firstPhased, map.Window());
        if (!Connect::ConnectAcrossGaps(map.Window(), map.ids, map.regions, Step).IsOk())
            state.SkipWithError("the second phase failed");
    }
}

BENCHMARK(BM_WholeCall)->Apply(AtEachSize);
BENCHMARK(BM_WholeCallShape)->Apply(ShapesAtEachSize);
BENCHMARK(BM_Floor)->Apply(AtEachSize);
BENCHMARK(BM_ImportExportRoundTrip)->Apply(AtEachSize);
BENCHMARK(BM_Labelling)->Apply(AtEachSize);
BENCHMARK(BM_FirstPhase)->Apply(AtEachSize);
BENCHMARK(BM_SecondPhase)->Apply(AtEachSize);

}  // namespace

BENCHMARK_MAIN();
