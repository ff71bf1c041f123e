// The region labeller against a general-purpose connected-components
// labelling on the same spider masks. Ours reads doubles and gathers bounding
// windows as well; the yardstick reads a byte mask and only labels.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/DataMatrix2D.h"
#include "core/RegionFinderConnected.h"

#ifdef TSQ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Velmor::Metrology::Analysis::Core;

namespace {

// A telescope pupil seen through its spider: a disc of 0.95 of the frame, a
// central obscuration of 30 % of the disc, four vanes 2 % of the frame wide
// on two lines through the centre at an oblique angle, and a few dust holes.
// 1 where there is data.
std::vector<uint8_t> SpiderMask(int32_t size) {
    const double centre = 0.5 * (size - 1);
    const double outer = 0.475 * size, inner = 0.3 * outer, halfVane = 0.01 * size;
    const double angle = 0.35;  // radians: neither vane is aligned with rows or columns
    const double ux = std::cos(angle), uy = std::sin(angle);
    struct Hole {
        double x, y, radius;
    };
    const Hole holes[] = {{0.30, 0.22, 0.006}, {0.71, 0.35, 0.004}, {0.62, 0.80, 0.008},
                          {0.20, 0.60, 0.003}, {0.45, 0.12, 0.005}, {0.85, 0.55, 0.004}};
    std::vector<uint8_t> mask(static_cast<size_t>(size) * size);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c) {
            const double dx = c - centre, dy = r - centre;
            const double radius = std::hypot(dx, dy);
            bool valid = radius <= outer && radius >= inner;
            valid = valid && std::fabs(dx * uy - dy * ux) > halfVane;  // vanes along (ux, uy)
            valid = valid && std::fabs(dx * ux + dy * uy) > halfVane;  // vanes along (-uy, ux)
            for (const Hole& hole : holes)
                valid = valid && std::hypot(c - hole.x * size, r - hole.y * size) > hole.radius * size;
            mask[static_cast<size_t>(r) * size + c] = valid ? 1 : 0;
        }
    return mask;
}

DataMatrix2D<double> SpiderCells(int32_t size) {
    const std::vector<uint8_t> mask = SpiderMask(size);
    DataMatrix2D<double> cells(size, size);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c)
            cells[r][c] = mask[static_cast<size_t>(r) * size + c] ? 0.25 * r - 0.5 * c : DBL_MAX;
    return cells;
}

// As the connection uses it: a new finder per call, ids built beforehand.
void BM_Labeller(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const DataMatrix2D<double> cells = SpiderCells(size);
    RegionIdMatrix2D ids(cells.Geometry());
    RegionInfoArray regions;
    for (auto _ : state) {
        RegionFinderConnected finder;
        finder.SetMatrix(cells);
        finder.MakeRegions(ids, regions);
        if (!finder.GetStatus().IsOk()) state.SkipWithError("labelling failed");
        benchmark::DoNotOptimize(ids.GetInternalWin().Cells());
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = regions.GetSize();
    state.SetItemsProcessed(state.iterations() * int64_t{size} * size);
}
BENCHMARK(BM_Labeller)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

#ifdef TSQ_HAVE_OPENCV
// The five-argument connectedComponents: plain labelling by the chosen
// algorithm, one thread, no statistics.
void BM_OpenCv(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const auto algorithm = static_cast<int>(state.range(1));
    cv::setNumThreads(1);
    const std::vector<uint8_t> mask = SpiderMask(size);
    cv::Mat image(size, size, CV_8U);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c)
            image.at<uint8_t>(r, c) = mask[static_cast<size_t>(r) * size + c] ? 255 : 0;
    cv::Mat labels(size, size, CV_32S);
    int count = 0;
    for (auto _ : state) {
        count = cv::connectedComponents(image, labels, 4, CV_32S, algorithm);
        benchmark::DoNotOptimize(labels.data);
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = count - 1;  // less the background
    state.SetItemsProcessed(state.iterations() * int64_t{size} * size);
}
BENCHMARK(BM_OpenCv)
    ->ArgNames({"size", "ccl"})
    ->ArgsProduct({{1024, 2048}, {cv::CCL_DEFAULT, cv::CCL_SAUF, cv::CCL_BOLELLI}})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
