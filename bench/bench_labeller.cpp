// The region labeller against a general-purpose connected-components
// labelling on the same spider masks. Ours reads doubles and gathers bounding
// windows as well; the yardstick reads a byte mask and only labels.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/DataMatrix2D.h"
#include "synth/ApertureMask.h"
#include "synth/LayoutDraw.h"
#include "synth/Random.h"
#include "testkit/ImportedMap.h"

#ifdef TSQ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Velmor::Metrology::Analysis::Core;

namespace {

// Which spider mask a benchmark labels: the second argument of every one.
enum MaskKind : int64_t {
    DrawnMask = 0,      // four vanes, a central obscuration and a few dust holes
    GeneratedMask = 1,  // a hard case of the synthetic generator, specks included
    SpeckleMask = 2,    // a checkerboard inside the disc: every pixel a region
};

// A telescope pupil seen through its spider: a disc of 0.95 of the frame, a
// central obscuration of 30 % of the disc, four vanes 2 % of the frame wide
// on two lines through the centre at an oblique angle, and a few dust holes.
// 1 where there is data.
std::vector<uint8_t> DrawnSpiderMask(int32_t size) {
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

// The aperture of one hard generated case, its circle 0.92 of the frame:
// vanes of any count and kind, dust, and single-pixel specks inside the
// vanes, each a region of its own.
std::vector<uint8_t> GeneratedSpiderMask(int32_t size) {
    tsq::synth::Random random(tsq::synth::Random::Derive(20240607, static_cast<uint64_t>(size)));
    const tsq::synth::Layout layout =
        tsq::synth::DrawLayout(random, tsq::synth::Family::Hard, 0.92 * size, size, size);
    std::vector<uint8_t> mask = tsq::synth::ApertureMask(layout, size, size);
    tsq::synth::AddSpecks(random, layout, size, size, mask);
    return mask;
}

// Every other pixel of the drawn disc, as a checkerboard: no two valid
// pixels share an edge, so each is a region of its own and the labeller's
// cost is its cost per region.
std::vector<uint8_t> SpeckleSpiderMask(int32_t size) {
    std::vector<uint8_t> mask = DrawnSpiderMask(size);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = (r + 1) % 2; c < size; c += 2) mask[static_cast<size_t>(r) * size + c] = 0;
    return mask;
}

std::vector<uint8_t> MaskOfKind(int32_t size, int64_t kind) {
    switch (kind) {
        case GeneratedMask: return GeneratedSpiderMask(size);
        case SpeckleMask: return SpeckleSpiderMask(size);
        default: return DrawnSpiderMask(size);
    }
}

// Drawn once per size and kind, so that every benchmark of a run labels the
// very same mask.
const std::vector<uint8_t>& SpiderMask(int32_t size, int64_t kind) {
    static std::map<std::pair<int32_t, int64_t>, std::vector<uint8_t>> masks;
    auto found = masks.find({size, kind});
    if (found == masks.end())
        found = masks.emplace(std::make_pair(size, kind), MaskOfKind(size, kind)).first;
    return found->second;
}

DataMatrix2D<double> SpiderCells(const std::vector<uint8_t>& mask, int32_t size) {
    DataMatrix2D<double> cells(size, size);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c)
            cells[r][c] = mask[static_cast<size_t>(r) * size + c] ? 0.25 * r - 0.5 * c : DBL_MAX;
    return cells;
}

// As the connection uses it: a new finder per call, ids built beforehand.
void BM_Labeller(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const DataMatrix2D<double> cells = SpiderCells(SpiderMask(size, state.range(1)), size);
    RegionIdMatrix2D ids(cells.Geometry());
    RegionInfoArray regions;
    for (auto _ : state) {
        if (!tsq::testkit::LabelRegions(cells, ids, regions)) state.SkipWithError("labelling failed");
        benchmark::DoNotOptimize(ids.GetInternalWin().Cells());
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = regions.GetSize();
    state.SetItemsProcessed(state.iterations() * int64_t{size} * size);
}
BENCHMARK(BM_Labeller)
    ->ArgNames({"size", "mask"})
    ->ArgsProduct({{1024, 2048}, {DrawnMask, GeneratedMask, SpeckleMask}})
    ->Unit(benchmark::kMillisecond);

#ifdef TSQ_HAVE_OPENCV
// Whether the yardstick's labels split `mask` into the same regions as ours:
// one of its labels for each of our ids, one to one, and background exactly
// where we have no region. A comparison of unequal labellings would mean
// nothing.
bool SamePartition(const std::vector<uint8_t>& mask, int32_t size, const cv::Mat& labels) {
    const DataMatrix2D<double> cells = SpiderCells(mask, size);
    RegionIdMatrix2D ids(cells.Geometry());
    RegionInfoArray regions;
    if (!tsq::testkit::LabelRegions(cells, ids, regions)) return false;
    std::map<int32_t, int32_t> theirsOfOurs, oursOfTheirs;
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c) {
            const int32_t ours = ids.GetInternalWin()[r][c], theirs = labels.at<int32_t>(r, c);
            if ((ours == NoRegionId) != (theirs == 0)) return false;
            if (theirs == 0) continue;
            const auto a = theirsOfOurs.emplace(ours, theirs).first;
            const auto b = oursOfTheirs.emplace(theirs, ours).first;
            if (a->second != theirs || b->second != ours) return false;
        }
    return static_cast<int32_t>(theirsOfOurs.size()) == regions.GetSize();
}

// The five-argument connectedComponents: plain labelling by the chosen
// algorithm, one thread, no statistics.
void BM_OpenCv(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const auto algorithm = static_cast<int>(state.range(2));
    cv::setNumThreads(1);
    const std::vector<uint8_t>& mask = SpiderMask(size, state.range(1));
    cv::Mat image(size, size, CV_8U);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c)
            image.at<uint8_t>(r, c) = mask[static_cast<size_t>(r) * size + c] ? 255 : 0;
    cv::Mat labels(size, size, CV_32S);
    int count = cv::connectedComponents(image, labels, 4, CV_32S, algorithm);
    if (!SamePartition(mask, size, labels)) state.SkipWithError("the labellings differ");
    for (auto _ : state) {
        count = cv::connectedComponents(image, labels, 4, CV_32S, algorithm);
        benchmark::DoNotOptimize(labels.data);
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = count - 1;  // less the background
    state.SetItemsProcessed(state.iterations() * int64_t{size} * size);
}
BENCHMARK(BM_OpenCv)
    ->ArgNames({"size", "mask", "ccl"})
    ->ArgsProduct({{1024, 2048}, {DrawnMask, GeneratedMask}, {cv::CCL_DEFAULT, cv::CCL_SAUF, cv::CCL_BOLELLI}})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
