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
#include <cstdlib>
#include <map>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "bench/ImportedMap.h"
#include "core/DataMatrix2D.h"
#include "synth/ApertureMask.h"
#include "synth/LayoutDraw.h"
#include "synth/Random.h"
#include "synth/SmoothSurface.h"

using namespace Velmor::Metrology::Analysis;
using Core::DataMatrix2D;
using Core::DataWindow2D;
using Core::RegionInfo;

namespace {

constexpr int32_t Step = 4096;
// Up to this distance from the centre point the sums of squared offsets fit
// 32 bits, the widths the two-walk order below is written for.
constexpr int32_t TabledReach = 1476;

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
        Labelled = tsq::bench::LabelRegions(Cells, Ids, Regions);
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

// One region's sums; the letters spell the factors (XXY: dx^2 dy, XZ: dx z).
struct Moments {
    double N = 0.0, X = 0.0, Y = 0.0, XY = 0.0, XX = 0.0, YY = 0.0;
    double XXY = 0.0, XYY = 0.0, XXX = 0.0, YYY = 0.0, XXYY = 0.0, XXXY = 0.0, XYYY = 0.0;
    double XXXX = 0.0, YYYY = 0.0;
    double Z = 0.0, XZ = 0.0, YZ = 0.0, XYZ = 0.0, XXZ = 0.0, YYZ = 0.0;
};

// Sum of k^2 over the offsets a..b from the cumulative squares t.
int32_t SquaresOverRun(const std::vector<int32_t>& t, int32_t a, int32_t b) {
    if (a > 0) return t[b] - t[a - 1];
    if (b < 0) return t[-a] - t[-b - 1];
    return t[-a] + t[b];
}

// The two-walk order, for a region inside the map and within TabledReach of
// the centre. First along each row in ascending rows: per pixel of a run the
// value s and its partial sums p; per run its count, its sum of dx, its sum
// of dx^2 from the table and its sum of dx z, (b + 1) s - p; per row the
// products with the powers of dy. Then down each column in ascending
// columns: per pixel the value; per run its count and its sum of dy; per
// column the products with the powers of dx.
Moments TwoWalkMoments(const LabelledMap& map, const RegionInfo& region, std::vector<int32_t>& squares) {
    const DataWindow2D<double>& window = map.Cells;
    const DataWindow2D<int32_t>& ids = map.Ids.GetInternalWin();
    const Core::Window2D& area = region.Window;
    const int32_t id = region.Id, cx = map.Centre.Column, cy = map.Centre.Row;
    const int32_t reach = std::max({std::abs(area.FirstColumn - cx), std::abs(area.EndColumn - 1 - cx),
                                    std::abs(area.FirstRow - cy), std::abs(area.EndRow - 1 - cy)});
    squares.assign(static_cast<size_t>(reach) + 1, 0);
    for (size_t k = 1; k < squares.size(); ++k) squares[k] = static_cast<int32_t>(k * k) + squares[k - 1];
    // Both walks run over plain pointers into the row-major cells: a row is
    // contiguous, a column steps by the stride.
    const ptrdiff_t valueStride = window.Stride(), idStride = ids.Stride();
    const double* values = &window.At(area.FirstColumn, area.FirstRow);
    const int32_t* regionIds = &ids.At(area.FirstColumn, area.FirstRow);
    const int32_t firstDx = area.FirstColumn - cx, firstDy = area.FirstRow - cy;

    Moments m;
    for (int32_t k = 0; k < area.Height; ++k) {
        const double* rowValues = values + k * valueStride;
        const int32_t* rowIds = regionIds + k * idStride;
        auto inRegion = [&](int32_t j) {
            return DataWindow2D<double>::IsDataValid(rowValues[j]) && rowIds[j] == id;
        };
        const int32_t dy = firstDy + k;
        int32_t rowCount = 0, rowSumDx = 0;
        double rowSumDx2 = 0.0, rowSumZ = 0.0;
        for (int32_t j = 0; j < area.Width;) {
            if (!inRegion(j)) {
                ++j;
                continue;
            }
            const int32_t a = firstDx + j;
            double s = 0.0, p = 0.0;
            for (; j < area.Width && inRegion(j); ++j) {
                const double z = rowValues[j];
                s += z;
                p += s;
                rowSumZ += z;
            }
            const int32_t b = firstDx + j - 1, count = b - a + 1;
            rowCount += count;
            rowSumDx += count * (a + b) / 2;
            rowSumDx2 += static_cast<double>(SquaresOverRun(squares, a, b));
            m.XYZ += (static_cast<double>(a + count) * s - p) * dy;
        }
        const double n = rowCount, x = rowSumDx, y = dy, y2 = dy * dy;
        const double y3 = y * y2, y4 = y2 * y2;
        m.N += n;
        m.X += x;
        m.Y += y * n;
        m.YY += n * y2;
        m.YYY += y3 * n;
        m.YYYY += y4 * n;
        m.XY += y * x;
        m.XYY += x * y2;
        m.XYYY += x * y3;
        m.XX += rowSumDx2;
        m.XXY += y * rowSumDx2;
        m.XXYY += rowSumDx2 * y2;
        m.Z += rowSumZ;
        m.YZ += y * rowSumZ;
        m.YYZ += rowSumZ * y2;
    }

    for (int32_t j = 0; j < area.Width; ++j) {
        auto inRegion = [&](int32_t k) {
            return DataWindow2D<double>::IsDataValid(values[k * valueStride + j]) &&
                   regionIds[k * idStride + j] == id;
        };
        const int32_t dx = firstDx + j;
        int32_t columnCount = 0;
        double columnSumDy = 0.0, columnSumZ = 0.0;
        for (int32_t k = 0; k < area.Height;) {
            if (!inRegion(k)) {
                ++k;
                continue;
            }
            const int32_t a = firstDy + k;
            for (; k < area.Height && inRegion(k); ++k) columnSumZ += values[k * valueStride + j];
            const int32_t b = firstDy + k - 1, count = b - a + 1;
            columnCount += count;
            columnSumDy += count * (a + b) / 2;
        }
        const double x = dx, x2 = dx * dx, x3 = x2 * x, x4 = x2 * x2, n = columnCount;
        m.XXX += n * x3;
        m.XXXX += n * x4;
        m.XXXY += columnSumDy * x3;
        m.XZ += columnSumZ * x;
        m.XXZ += columnSumZ * x2;
    }
    return m;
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
        const Moments m = TwoWalkMoments(map, region, squares);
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
    const int32_t cx = map.Centre.Column, cy = map.Centre.Row;
    for (int32_t i = 0; i < map.Regions.GetSize(); ++i) {
        const Core::Window2D& w = map.Regions[i].Window;
        if (std::abs(w.FirstColumn - cx) > TabledReach || std::abs(w.EndColumn - 1 - cx) > TabledReach ||
            std::abs(w.FirstRow - cy) > TabledReach || std::abs(w.EndRow - 1 - cy) > TabledReach)
            return false;
    }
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
            const Moments m = TwoWalkMoments(map, map.Regions[i], squares);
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
