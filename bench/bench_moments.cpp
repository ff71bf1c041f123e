// The first phase's moment sums over every region of a spider map: the
// library's single pass over the rows, which keeps one accumulator per column,
// against the plain two-walk order, a walk along each row for the sums whose
// powers of dx grow along a run and a walk down each column for the sums
// that are powers of dx times a column's count, its sum of dy or its sum of
// values. The two walks give the same sums in the same order of additions;
// the second reads the row-major map a column at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "synth/ApertureMask.h"
#include "synth/LayoutDraw.h"
#include "synth/Random.h"
#include "synth/SmoothSurface.h"
#include "testkit/ImportedMap.h"
#include "testkit/MomentWalk.h"

using namespace Velmor::Metrology::Analysis;
using Core::DataMatrix2D;
using Core::DataWindow2D;
using Core::RegionInfo;
using tsq::testkit::Moments;
using tsq::testkit::ReachOf;
using tsq::testkit::TabledReach;
using tsq::testkit::WalkMoments;

namespace {

constexpr int32_t Step = 4096;

// A labelled spider map: a generated aperture whose circle fills 0.92 of the
// frame, carrying the generator's smooth surface in counts. The values keep
// their fractions, so the double sums round and the order of additions
// shows in their last bits.
struct LabelledMap {
    explicit LabelledMap(int32_t size)
        : Cells(size, size), Ids(Core::Window2D(0, 0, size, size)),
          Centre{(size - 1) / 2, (size - 1) / 2} {
        tsq::synth::Random random(tsq::synth::Random::Derive(20240608, static_cast<uint64_t>(size)));
        const tsq::synth::Layout layout =
            tsq::synth::DrawLayout(random, tsq::synth::Family::Standard, 0.92 * size, size, size);
        const std::vector<uint8_t> mask = tsq::synth::ApertureMask(layout, size, size);
        const std::vector<double> waves = tsq::synth::SmoothSurface(layout, size, size);
        for (int32_t r = 0; r < size; ++r)
            for (int32_t c = 0; c < size; ++c) {
                const size_t i = static_cast<size_t>(r) * size + c;
                Cells[r][c] = mask[i] ? waves[i] * Step : DBL_MAX;
            }
        Labelled = tsq::testkit::LabelRegions(Cells, Ids, Regions);
    }

    DataMatrix2D<double> Cells;
    Core::RegionIdMatrix2D Ids;
    Core::RegionInfoArray Regions;
    Connect::CentrePoint Centre;
    bool Labelled = false;
};

const LabelledMap& SpiderMap(int32_t size) {
    static std::map<int32_t, LabelledMap> maps;
    auto found = maps.find(size);
    if (found == maps.end()) found = maps.try_emplace(size, size).first;
    return found->second;
}

// Whether the library, adding one region to a system of zeros, puts into its
// cells exactly the sums of the two-walk order, for every region of the map.
bool SameSums(const LabelledMap& map) {
    DataMatrix2D<double> a(Connect::ConnectionSystemSize, Connect::ConnectionSystemSize);
    Core::Array<double> rhs(Connect::ConnectionSystemSize, Connect::ConnectionSystemSize);
    Core::Array<int32_t> table;
    std::vector<int32_t> squares;
    for (int32_t i = 0; i < map.Regions.GetSize(); ++i) {
        for (int32_t r = 0; r < Connect::ConnectionSystemSize; ++r) {
            std::fill(a[r], a[r] + Connect::ConnectionSystemSize, 0.0);
            rhs[r] = 0.0;
        }
        const RegionInfo& region = map.Regions[i];
        if (!Connect::AccumulateRegionMoments(map.Cells, map.Ids, region, a, rhs, map.Centre, table).IsOk())
            return false;
        const Moments m = WalkMoments(map.Cells, map.Ids, region, map.Centre, squares);
        const bool same = a[0][0] == m.N && a[1][0] == m.X && a[2][0] == m.Y && a[2][1] == m.XY &&
                          a[1][1] == m.XX && a[2][2] == m.YY && a[1][3] == m.XXY && a[2][3] == m.XYY &&
                          a[1][4] == m.XXX && a[2][5] == m.YYY && a[3][3] == m.XXYY && a[3][4] == m.XXXY &&
                          a[3][5] == m.XYYY && a[4][4] == m.XXXX && a[5][5] == m.YYYY && rhs[0] == m.Z &&
                          rhs[1] == m.XZ && rhs[2] == m.YZ && rhs[3] == m.XYZ && rhs[4] == m.XXZ &&
                          rhs[5] == m.YYZ;
        if (!same) return false;
    }
    return true;
}

// The map must suit the two-walk order: labelled, and every region within
// TabledReach of the centre.
bool Usable(const LabelledMap& map) {
    if (!map.Labelled || map.Regions.GetSize() < 2) return false;
    for (int32_t i = 0; i < map.Regions.GetSize(); ++i)
        if (ReachOf(map.Regions[i], map.Centre) > TabledReach) return false;
    return true;
}

// Every region added in list order to one system, as the first phase adds
// them (without its solves and shifts).
void BM_RowOrdered(benchmark::State& state) {
    const LabelledMap& map = SpiderMap(static_cast<int32_t>(state.range(0)));
    if (!Usable(map)) return state.SkipWithError("the map does not suit the comparison");
    DataMatrix2D<double> normal(Connect::ConnectionSystemSize, Connect::ConnectionSystemSize);
    Core::Array<double> rhs(Connect::ConnectionSystemSize, Connect::ConnectionSystemSize);
    Core::Array<int32_t> squares;
    for (auto _ : state) {
        for (int32_t i = 0; i < map.Regions.GetSize(); ++i)
            if (!Connect::AccumulateRegionMoments(map.Cells, map.Ids, map.Regions[i], normal, rhs, map.Centre,
                                                  squares)
                     .IsOk())
                state.SkipWithError("accumulation failed");
        benchmark::DoNotOptimize(normal.Cells());
        benchmark::DoNotOptimize(rhs.Data());
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = map.Regions.GetSize();
    state.SetItemsProcessed(state.iterations() * map.Cells.CellCount);
}
BENCHMARK(BM_RowOrdered)->ArgName("size")->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The same regions in the two-walk order, after checking once that it gives
// the library's sums bit for bit.
void BM_ColumnOrdered(benchmark::State& state) {
    const LabelledMap& map = SpiderMap(static_cast<int32_t>(state.range(0)));
    if (!Usable(map)) return state.SkipWithError("the map does not suit the comparison");
    if (!SameSums(map)) return state.SkipWithError("the two orders give different sums");
    std::vector<int32_t> squares;
    Moments total;
    for (auto _ : state) {
        for (int32_t i = 0; i < map.Regions.GetSize(); ++i) {
            const Moments m = WalkMoments(map.Cells, map.Ids, map.Regions[i], map.Centre, squares);
            total.N += m.N;
            total.XXXX += m.XXXX;
            total.XZ += m.XZ;
            total.XYZ += m.XYZ;
        }
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = map.Regions.GetSize();
    state.SetItemsProcessed(state.iterations() * map.Cells.CellCount);
}
BENCHMARK(BM_ColumnOrdered)->ArgName("size")->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
