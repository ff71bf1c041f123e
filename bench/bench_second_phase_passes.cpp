// Each pass of the second phase on its own, on the maps of bench_whole_call
// as the first phase leaves them, so that each can be set against the whole
// call: the working copy, trim, fill, surface removal, the slice centre and
// radius, one circular slice, the bridging of every gap (searches, shifts and
// new slices), and one fit of a real gap profile. The bridging also runs on
// the other shapes of bench/maps/MapShapes.h, whose thousands of gaps make it
// a large part of their call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchSpiderMap.h"
#include "bench/maps/MapShapes.h"
#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "testkit/ImportedMap.h"

namespace {

using namespace Velmor::Metrology::Analysis;
using Core::DataMatrix2D;

using tsq::bench::AtEachSize;
using Velmor::Metrology::Analysis::Connect::HoleFiller;
using Velmor::Metrology::Analysis::Connect::ProfileFitter;
using Velmor::Metrology::Analysis::Connect::GapSlicer;
using Velmor::Metrology::Analysis::Connect::SurfaceFitter;
using Velmor::Metrology::Analysis::Connect::SpeckTrimmer;
using tsq::bench::CopyCells;
using tsq::bench::Restore;
using tsq::bench::Step;

// The second phase's input at one size, and its working copy after each
// preparation pass, made once per size and shared by every benchmark.
// The window is the map as the first phase leaves it.
struct Stages : tsq::testkit::ImportedMap {
    DataMatrix2D<double> trimmed, filled, prepared;
    Core::Point2D centre;
    double radius = 0.0;
    Core::Array<int32_t> gaps;
    bool ready = false;

    Stages(std::vector<int32_t> map, int32_t size) : ImportedMap(std::move(map), size) {
        if (!labelled || !Connect::ConnectByLeastSquares(Window(), ids, regions, Step).IsOk()) return;

        DataMatrix2D<double> work(Window());
        SpeckTrimmer().Trim(work);
        trimmed.Reset(work.Geometry(), 0.0);
        CopyCells(work, trimmed);
        HoleFiller().DataFill(work);
        filled.Reset(work.Geometry(), 0.0);
        CopyCells(work, filled);
        SurfaceFitter().FitRemoveMatrix(work);
        prepared.Reset(work.Geometry(), 0.0);
        CopyCells(work, prepared);

        centre = Connect::SliceCentre(prepared.FindMinEnclosing());
        Core::Array<Core::Point3D> slice;
        int32_t firstGapStart = 0;
        if (!Connect::FindSliceRadius(prepared, centre, radius).IsOk() || !Slice(slice).IsOk() ||
            !Connect::FindFirstGapStart(slice, firstGapStart).IsOk())
            return;
        Connect::ListGaps(slice, firstGapStart, gaps);
        Connect::RemoveGapsInsideOneRegion(slice, ids.GetInternalWin(), gaps);
        ready = true;
    }

    Core::Status Slice(Core::Array<Core::Point3D>& slice) const {
        Core::MatrixSlicer slicer = GapSlicer();
        slice.Clear();
        slicer.CircularSlice(prepared, slice, centre, radius);
        return slicer.GetStatus();
    }
};

Stages& StagesOf(tsq::bench::Shape shape, int32_t size) {
    static std::map<std::pair<tsq::bench::Shape, int32_t>, std::unique_ptr<Stages>> made;
    std::unique_ptr<Stages>& stages = made[{shape, size}];
    if (!stages) stages = std::make_unique<Stages>(tsq::bench::MakeShape(shape, size), size);
    return *stages;
}

Stages& StagesAt(const benchmark::State& state) {
    return StagesOf(tsq::bench::Shape::Spider, static_cast<int32_t>(state.range(0)));
}

void BM_WorkingCopy(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    for (auto _ : state) {
        DataMatrix2D<double> copy(stages.Window());
        benchmark::DoNotOptimize(copy.Cells());
    }
}

void BM_Trim(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    DataMatrix2D<double> work(stages.Window());
    Core::Trimmer trimmer = SpeckTrimmer();
    for (auto _ : state) {
        Restore(state, stages.Window(), work);
        trimmer.Trim(work);
    }
}

void BM_Fill(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    DataMatrix2D<double> work(stages.trimmed);
    Core::Filling::DifferentialFiller filler = HoleFiller();
    for (auto _ : state) {
        Restore(state, stages.trimmed, work);
        filler.DataFill(work);
    }
}

void BM_FitRemoveMatrix(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    DataMatrix2D<double> work(stages.filled);
    Core::PolyFitter fitter = SurfaceFitter();
    for (auto _ : state) {
        Restore(state, stages.filled, work);
        fitter.FitRemoveMatrix(work);
        if (!fitter.GetStatus().IsOk()) state.SkipWithError("the surface fit failed");
    }
}

// The enclosing window that gives the centre, and the pass over every pixel
// that gives the radius.
void BM_SliceCentreAndRadius(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    for (auto _ : state) {
        const Core::Point2D centre = Connect::SliceCentre(stages.prepared.FindMinEnclosing());
        double radius = 0.0;
        if (!Connect::FindSliceRadius(stages.prepared, centre, radius).IsOk()) state.SkipWithError("no valid pixel");
        benchmark::DoNotOptimize(radius);
    }
}

void BM_CircularSlice(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    Core::Array<Core::Point3D> slice;
    for (auto _ : state) {
        if (!stages.Slice(slice).IsOk()) state.SkipWithError("the slice failed");
        benchmark::DoNotOptimize(slice.Data());
    }
    state.counters["points"] = slice.GetSize();
}

// What follows the gap list: for each gap but the last, the step search, the
// two shifts and the new slice.
void BridgeEveryGap(benchmark::State& state, Stages& stages) {
    if (!stages.ready) state.SkipWithError("the preparation failed");
    DataMatrix2D<double> window(stages.Window()), workingCopy(stages.prepared);
    Core::Array<Core::Point3D> slice;
    Core::Array<double> profile;
    Core::ArrayPolyFitter fitter = ProfileFitter();
    Core::MatrixSlicer slicer = GapSlicer();
    const Connect::ProfileRms fitProfile = [&fitter](const Core::Array<double>& filled) {
        return Connect::FitGapProfile(fitter, filled);
    };
    const Connect::SliceAgain sliceAgain = [&](Core::Array<Core::Point3D>& points, const Core::RegionInfo& moved) {
        slicer.RefreshCircularSlice(workingCopy, points, stages.centre, stages.radius, moved.Window);
        return slicer.GetStatus();
    };
    for (auto _ : state) {
        state.PauseTiming();
        CopyCells(stages.Window(), window);
        CopyCells(stages.prepared, workingCopy);
        (void)stages.Slice(slice);
        state.ResumeTiming();
        if (!Connect::BridgeGaps({Connect::ShiftingIn(window, stages.ids), workingCopy, stages.ids, stages.regions, Step, stages.gaps, slice, profile,
                                  fitProfile, sliceAgain})
                 .IsOk())
            state.SkipWithError("the bridging failed");
    }
    state.counters["gaps bridged"] = std::max(0, (stages.gaps.GetSize() - 1) / 2 - 1);
}

void BM_BridgeGaps(benchmark::State& state) { BridgeEveryGap(state, StagesAt(state)); }

void BM_BridgeGapsShape(benchmark::State& state) {
    const auto shape = static_cast<tsq::bench::Shape>(state.range(0));
    state.SetLabel(tsq::bench::ShapeName(shape));
    BridgeEveryGap(state, StagesOf(shape, static_cast<int32_t>(state.range(1))));
}

void ShapesAtEachSize(benchmark::internal::Benchmark* run) {
    for (tsq::bench::Shape shape : tsq::bench::AllShapes)
        if (shape != tsq::bench::Shape::Spider)
            for (int64_t size : {1024, 2048, 4096}) run->Args({static_cast<int64_t>(shape), size});
    run->Unit(benchmark::kMillisecond)->UseRealTime();
}

// One trial of a step search: the first gap's profile, fitted.
void BM_FitGapProfile(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    if (!stages.ready || stages.gaps.GetSize() < 3) state.SkipWithError("no gap");
    Core::Array<Core::Point3D> slice;
    (void)stages.Slice(slice);
    Core::Array<double> profile;
    if (stages.ready && stages.gaps.GetSize() >= 3) {
        const Connect::GapSpan span = Connect::FindGapSpan(slice, stages.ids.GetInternalWin(), stages.gaps[0]);
        Connect::BuildGapProfile(slice, span, 0.0, profile);
    }
    Core::ArrayPolyFitter fitter = ProfileFitter();
    for (auto _ : state) {
        fitter.FitArray(profile);
        benchmark::DoNotOptimize(fitter.GetRms());
    }
    state.counters["entries"] = profile.GetSize();
}

BENCHMARK(BM_WorkingCopy)->Apply(AtEachSize);
BENCHMARK(BM_Trim)->Apply(AtEachSize);
BENCHMARK(BM_Fill)->Apply(AtEachSize);
BENCHMARK(BM_FitRemoveMatrix)->Apply(AtEachSize);
BENCHMARK(BM_SliceCentreAndRadius)->Apply(AtEachSize);
BENCHMARK(BM_CircularSlice)->Apply(AtEachSize);
BENCHMARK(BM_BridgeGaps)->Apply(AtEachSize);
BENCHMARK(BM_BridgeGapsShape)->Apply(ShapesAtEachSize);
BENCHMARK(BM_FitGapProfile)->Arg(2048)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
