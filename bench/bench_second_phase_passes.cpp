// Each pass of the second phase on its own, on the maps of bench_whole_call
// as the first phase leaves them, so that each can be set against the whole
// call: the working copy, trim, fill, surface removal, the slice centre and
// radius, one circular slice, the bridging of every gap (searches, shifts and
// new slices), and one fit of a real gap profile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "bench/BenchSpiderMap.h"
#include "core/ArrayPolyFitter.h"
#include "core/DataMatrix2D.h"
#include "core/DifferentialFiller.h"
#include "core/DoubleMatrix2D.h"
#include "core/MatrixSlicer.h"
#include "core/PolyFitter.h"
#include "core/RegionFinderConnected.h"
#include "core/Trimmer.h"
#include "host/PhaseMapExchange.h"
#include "include/tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;
using Core::DataMatrix2D;
using Core::DataWindow2D;

using tsq::bench::MakeSpiderMap;
using tsq::bench::Step;

Core::Trimmer ConnectionTrimmer() {
    Core::Trimmer trimmer;
    trimmer.Passes = 2;
    trimmer.MinNeighbours = 3;
    return trimmer;
}

Core::Filling::DifferentialFiller ConnectionFiller() {
    Core::Filling::DifferentialFiller filler;
    filler.FillMode = 1;
    return filler;
}

Core::PolyFitter ConnectionSurfaceFitter() {
    Core::PolyFitter fitter;
    fitter.SetFitType(Core::SurfQuadratic);
    return fitter;
}

Core::ArrayPolyFitter ConnectionProfileFitter() {
    Core::ArrayPolyFitter fitter;
    fitter.SetFitType(Core::SurfQuadratic);
    fitter.RejectSigma = 3.0;
    fitter.SkipNoData = true;
    return fitter;
}

Core::MatrixSlicer ConnectionSlicer() {
    Core::MatrixSlicer slicer;
    slicer.SetSliceWidth(3.0);
    slicer.Interpolation = 0;
    slicer.AllowPartialBand = false;
    return slicer;
}

// The second phase's input at one size, and its working copy after each
// preparation pass, made once per size and shared by every benchmark.
struct Stages {
    Core::DoubleMatrix2D matrix;  // the window as the first phase leaves it
    Core::RegionIdMatrix2D ids;
    Core::RegionInfoArray regions;
    DataMatrix2D<double> trimmed, filled, prepared;
    Core::Point2D centre;
    double radius = 0.0;
    Core::Array<int32_t> gaps;
    bool ready = false;

    explicit Stages(int32_t size) : ids(Core::Window2D(0, 0, size, size)) {
        std::vector<int32_t> pixels = MakeSpiderMap(size);
        PhaseMapRecord record{};
        record.width = static_cast<int16_t>(size);
        record.height = static_cast<int16_t>(size);
        record.data = pixels.data();
        (void)matrix.Resize(size, size);
        (void)Host::ImportPhaseMap(record, matrix.GetInternalMat());
        Core::RegionFinderConnected finder;
        finder.MinimumSize = 0;
        finder.SetMatrix(Window());
        finder.MakeRegions(ids, regions);
        if (!finder.GetStatus().IsOk() ||
            !Connect::ConnectByLeastSquares(Window(), ids, regions, Step).IsOk())
            return;

        DataMatrix2D<double> work(Window());
        ConnectionTrimmer().Trim(work);
        trimmed.Reset(work.Geometry(), 0.0);
        Copy(work, trimmed);
        ConnectionFiller().DataFill(work);
        filled.Reset(work.Geometry(), 0.0);
        Copy(work, filled);
        ConnectionSurfaceFitter().FitRemoveMatrix(work);
        prepared.Reset(work.Geometry(), 0.0);
        Copy(work, prepared);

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

    DataWindow2D<double>& Window() { return matrix.GetInternalWin(); }

    Core::Status Slice(Core::Array<Core::Point3D>& slice) const {
        Core::MatrixSlicer slicer = ConnectionSlicer();
        slice.Clear();
        slicer.CircularSlice(prepared, slice, centre, radius);
        return slicer.GetStatus();
    }

    static void Copy(const DataWindow2D<double>& from, DataWindow2D<double>& to) {
        for (int32_t r = 0; r < from.Height; ++r) std::copy_n(from[r], from.Width, to[r]);
    }
};

Stages& StagesAt(const benchmark::State& state) {
    static std::map<int32_t, std::unique_ptr<Stages>> made;
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::unique_ptr<Stages>& stages = made[size];
    if (!stages) stages = std::make_unique<Stages>(size);
    return *stages;
}

// Puts `saved`'s values back into `window`, untimed.
void Restore(benchmark::State& state, const DataWindow2D<double>& saved, DataWindow2D<double>& window) {
    state.PauseTiming();
    Stages::Copy(saved, window);
    state.ResumeTiming();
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
    Core::Trimmer trimmer = ConnectionTrimmer();
    for (auto _ : state) {
        Restore(state, stages.Window(), work);
        trimmer.Trim(work);
    }
}

void BM_Fill(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    DataMatrix2D<double> work(stages.trimmed);
    Core::Filling::DifferentialFiller filler = ConnectionFiller();
    for (auto _ : state) {
        Restore(state, stages.trimmed, work);
        filler.DataFill(work);
    }
}

void BM_FitRemoveMatrix(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    DataMatrix2D<double> work(stages.filled);
    Core::PolyFitter fitter = ConnectionSurfaceFitter();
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
void BM_BridgeGaps(benchmark::State& state) {
    Stages& stages = StagesAt(state);
    if (!stages.ready) state.SkipWithError("the preparation failed");
    DataMatrix2D<double> window(stages.Window()), workingCopy(stages.prepared);
    Core::Array<Core::Point3D> slice;
    Core::Array<double> profile;
    Core::ArrayPolyFitter fitter = ConnectionProfileFitter();
    Core::MatrixSlicer slicer = ConnectionSlicer();
    const Connect::ProfileRms fitProfile = [&fitter](const Core::Array<double>& filled) {
        return Connect::FitGapProfile(fitter, filled);
    };
    const Connect::SliceAgain sliceAgain = [&](Core::Array<Core::Point3D>& points) {
        points.Clear();
        slicer.CircularSlice(workingCopy, points, stages.centre, stages.radius);
        return slicer.GetStatus();
    };
    for (auto _ : state) {
        state.PauseTiming();
        Stages::Copy(stages.Window(), window);
        Stages::Copy(stages.prepared, workingCopy);
        (void)stages.Slice(slice);
        state.ResumeTiming();
        if (!Connect::BridgeGaps(window, workingCopy, stages.ids, stages.regions, Step, stages.gaps, slice, profile,
                                 fitProfile, sliceAgain)
                 .IsOk())
            state.SkipWithError("the bridging failed");
    }
    state.counters["gaps bridged"] = std::max(0, (stages.gaps.GetSize() - 1) / 2 - 1);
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
    Core::ArrayPolyFitter fitter = ConnectionProfileFitter();
    for (auto _ : state) {
        fitter.FitArray(profile);
        benchmark::DoNotOptimize(fitter.GetRms());
    }
    state.counters["entries"] = profile.GetSize();
}

void AtEachSize(benchmark::internal::Benchmark* run) {
    run->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_WorkingCopy)->Apply(AtEachSize);
BENCHMARK(BM_Trim)->Apply(AtEachSize);
BENCHMARK(BM_Fill)->Apply(AtEachSize);
BENCHMARK(BM_FitRemoveMatrix)->Apply(AtEachSize);
BENCHMARK(BM_SliceCentreAndRadius)->Apply(AtEachSize);
BENCHMARK(BM_CircularSlice)->Apply(AtEachSize);
BENCHMARK(BM_BridgeGaps)->Apply(AtEachSize);
BENCHMARK(BM_FitGapProfile)->Arg(2048)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
