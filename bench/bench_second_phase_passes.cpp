// Each pass of the second phase's preparation and sampling on its own, on a
// 2048 x 2048 spider map: the working copy, trim, fill, surface removal, one
// circular slice, and one fit of an 89-entry gap profile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ArrayPolyFitter.h"
#include "core/DataMatrix2D.h"
#include "core/DifferentialFiller.h"
#include "core/MatrixSlicer.h"
#include "core/PolyFitter.h"
#include "core/Trimmer.h"

using namespace Velmor::Metrology::Analysis::Core;

namespace {

constexpr int32_t MapSize = 2048;
constexpr double Centre = 1023.5;
constexpr double OuterRadius = 1000.0;
constexpr double InnerRadius = 350.0;
constexpr double VaneHalfWidth = 8.0;
constexpr double SliceRadius = 0.5 * (OuterRadius + InnerRadius);

// Distance of (x, y) from the line through the centre at `angle`.
double DistanceFromLine(double x, double y, double angle) {
    return std::fabs(-(x - Centre) * std::sin(angle) + (y - Centre) * std::cos(angle));
}

// An annulus crossed by four vanes (two lines through the centre) over a
// smooth surface of tilt, power and a gentle ripple, with dust dropouts in
// the annulus and lone valid specks inside the vanes for the trimmer.
DataMatrix2D<double> SpiderMap() {
    DataMatrix2D<double> map(MapSize, MapSize);
    const double lineAngles[2] = {0.17, 0.17 + 1.5707963267948966};
    for (int32_t r = 0; r < MapSize; ++r)
        for (int32_t c = 0; c < MapSize; ++c) {
            const double x = c - Centre, y = r - Centre, radius = std::hypot(x, y);
            if (radius > OuterRadius || radius < InnerRadius) continue;
            const bool inVane = DistanceFromLine(c, r, lineAngles[0]) < VaneHalfWidth ||
                                DistanceFromLine(c, r, lineAngles[1]) < VaneHalfWidth;
            const bool speck = (c * 131 + r * 71) % 997 == 0;
            if (inVane && !speck) continue;
            map[r][c] = 2.0e5 + 40.0 * x - 25.0 * y + 0.03 * (x * x + y * y) + 300.0 * std::sin(x / 90.0) * std::cos(y / 70.0);
        }
    for (int32_t dust = 0; dust < 200; ++dust) {
        const double angle = 0.7 + dust * 2.399963, radius = InnerRadius + 40.0 + (dust * 37 % 560);
        const int32_t cx = static_cast<int32_t>(Centre + radius * std::cos(angle));
        const int32_t cy = static_cast<int32_t>(Centre + radius * std::sin(angle));
        for (int32_t r = cy - 3; r <= cy + 3; ++r)
            for (int32_t c = cx - 3; c <= cx + 3; ++c)
                if ((c - cx) * (c - cx) + (r - cy) * (r - cy) <= 9) map[r][c] = DBL_MAX;
    }
    return map;
}

// Puts `source`'s cells back into `target`, outside the timed region.
void Restore(benchmark::State& state, const DataMatrix2D<double>& source, DataMatrix2D<double>& target) {
    state.PauseTiming();
    std::copy(source.Cells(), source.Cells() + static_cast<size_t>(source.CellCount), target.Cells());
    state.ResumeTiming();
}

void BM_WorkingCopy(benchmark::State& state) {
    const DataMatrix2D<double> map = SpiderMap();
    for (auto _ : state) {
        DataMatrix2D<double> copy(map);
        benchmark::DoNotOptimize(copy.Cells());
    }
}
BENCHMARK(BM_WorkingCopy)->Unit(benchmark::kMillisecond);

void BM_Trim(benchmark::State& state) {
    const DataMatrix2D<double> map = SpiderMap();
    DataMatrix2D<double> work(map);
    Trimmer trimmer;
    trimmer.Passes = 2;
    trimmer.MinNeighbours = 3;
    for (auto _ : state) {
        Restore(state, map, work);
        trimmer.Trim(work);
    }
}
BENCHMARK(BM_Trim)->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state) {
    const DataMatrix2D<double> map = SpiderMap();
    DataMatrix2D<double> work(map);
    Filling::DifferentialFiller filler;
    filler.FillMode = 1;
    for (auto _ : state) {
        Restore(state, map, work);
        filler.DataFill(work);
    }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

void BM_FitRemoveMatrix(benchmark::State& state) {
    const DataMatrix2D<double> map = SpiderMap();
    DataMatrix2D<double> work(map);
    PolyFitter fitter;
    fitter.SetFitType(SurfQuadratic);
    for (auto _ : state) {
        Restore(state, map, work);
        fitter.FitRemoveMatrix(work);
    }
}
BENCHMARK(BM_FitRemoveMatrix)->Unit(benchmark::kMillisecond);

void BM_CircularSlice(benchmark::State& state) {
    const DataMatrix2D<double> map = SpiderMap();
    MatrixSlicer slicer;
    slicer.SetSliceWidth(3.0);
    slicer.Interpolation = 0;
    slicer.AllowPartialBand = false;
    Array<Point3D> points;
    for (auto _ : state) {
        points.Clear();
        slicer.CircularSlice(map, points, Point2D{Centre, Centre}, SliceRadius);
        benchmark::DoNotOptimize(points.Data());
    }
    state.counters["points"] = points.GetSize();
}
BENCHMARK(BM_CircularSlice)->Unit(benchmark::kMicrosecond);

// 40 valid points, a gap of 10, 39 valid points raised by one step.
void BM_FitArray(benchmark::State& state) {
    Array<double> profile;
    for (int32_t k = 0; k < 89; ++k)
        profile.Add(k >= 40 && k < 50 ? DBL_MAX : 2.0e5 + 12.0 * k - 0.05 * k * k + (k >= 50 ? 4096.0 : 0.0));
    ArrayPolyFitter fitter;
    fitter.SetFitType(SurfQuadratic);
    fitter.RejectSigma = 3.0;
    fitter.SkipNoData = true;
    for (auto _ : state) {
        fitter.FitArray(profile);
        benchmark::DoNotOptimize(fitter.GetRms());
    }
}
BENCHMARK(BM_FitArray)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
