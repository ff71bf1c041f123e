// The first phase on each shape of map of bench/maps/MapShapes.h, with its
// cost per region: on the speckle field and the island grid, where nearly
// every region is a handful of pixels, that is the fixed cost of adding one
// region's sums to the system and solving it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/BenchSpiderMap.h"
#include "bench/maps/MapShapes.h"
#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "testkit/ImportedMap.h"

namespace {

using namespace Velmor::Metrology::Analysis;

void BM_FirstPhaseShape(benchmark::State& state) {
    const auto shape = static_cast<tsq::bench::Shape>(state.range(0));
    const int32_t size = static_cast<int32_t>(state.range(1));
    tsq::testkit::ImportedMap map(tsq::bench::MakeShape(shape, size), size);
    if (!map.labelled) state.SkipWithError("the labelling failed");
    const Core::DataMatrix2D<double> imported(map.Window());
    state.SetLabel(tsq::bench::ShapeName(shape));
    for (auto _ : state) {
        tsq::bench::Restore(state, imported, map.Window());
        if (!Connect::ConnectByLeastSquares(map.Window(), map.ids, map.regions, tsq::bench::Step).IsOk())
            state.SkipWithError("the first phase failed");
    }
    state.counters["regions"] = map.regions.GetSize();
    // Regions per second: its inverse is the cost of one region.
    state.SetItemsProcessed(state.iterations() * map.regions.GetSize());
}

void ShapesAtTwoSizes(benchmark::internal::Benchmark* run) {
    for (tsq::bench::Shape shape : tsq::bench::AllShapes)
        for (int64_t size : {1024, 2048}) run->Args({static_cast<int64_t>(shape), size});
    run->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FirstPhaseShape)->Apply(ShapesAtTwoSizes);

}  // namespace

BENCHMARK_MAIN();
