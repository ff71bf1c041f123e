#include "Refine/BorderLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

#include "Refine/PixelNoise.h"
#include "Refine/SymmetricFactor.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// The regions the graph places: the largest ones, at most this many, so
// that its dense solve stays far below the cost of the global fit. Specks
// beyond them are left to the global surface and their own neighbourhood.
constexpr size_t MostGroups = 256;
// Terms of a tile's own surface: a constant and a plane. A tile whose
// samples lie on a line keeps the constant alone.
constexpr int32_t PlaneTerms = 3;
constexpr double PointsAcrossTile = 10.0;
// The robust round's threshold, in robust deviations of the points'
// leftovers: the global fit's, for the same reason.
constexpr double HuberThreshold = 2.0;
// A group takes part in a tile with at least this many samples there, and
// a tile counts with at least this many samples more than it has unknowns:
// fewer, and the plane and the pistons fit them exactly, leaving no
// leftovers to say how far to trust what they give.
constexpr int32_t MinTileSamples = 3;
constexpr int32_t MinTileFreedom = 3;
// A group is placed only when this many tiles tie it to others: the spread
// of a handful of tiles' scores is itself too uncertain to trust.
constexpr int32_t MinTies = 3;

// What one tile's samples of one group sum to: sum w, sum w z (z = 1, dx,
// dy in the tile), sum w r over the group's residuals r.
struct TileGroup {
    int32_t Group = 0;  // index among the graph's groups
    double Weight = 0.0;
    double Terms[PlaneTerms] = {0.0, 0.0, 0.0};
    double Residual = 0.0;
    int32_t Samples = 0;
    double Solved[PlaneTerms] = {0.0, 0.0, 0.0};  // A^-1 of Terms
};

struct Tile {
    int32_t Index = 0;  // in the grid of tiles
    int32_t Samples = 0;
    int32_t First = 0;  // its groups are tileGroups[First .. First + Count)
    int32_t Count = 0;
    int32_t Terms = PlaneTerms;
    double CentreColumn = 0.0;
    double CentreRow = 0.0;
    double Scale = 1.0;  // n / (n - unknowns) for its n samples, on its squared scores
    double Plane[PlaneTerms] = {0.0, 0.0, 0.0};  // A^-1 sum w z r
};

// One sample of a group for the tiles: where it is, its leftover from the
// global fit, and its weight.
struct BorderPoint {
    double Column, Row, Residual, Weight;
    int32_t Group;
};

// Square tiles of a given size over the data's extent, row by row, their
// corners `shift` tiles up and left of the extent's.
struct TileGrid {
    TileGrid(const Window2D& extent, double tileSize, double shift)
        : Size(std::max(tileSize, 1.0)), FirstColumn(extent.FirstColumn - shift * Size),
          FirstRow(extent.FirstRow - shift * Size),
          Across(std::max(1, static_cast<int32_t>(std::ceil((extent.Width + shift * Size) / Size)))),
          Down(std::max(1, static_cast<int32_t>(std::ceil((extent.Height + shift * Size) / Size)))) {}

    int32_t ColumnOf(double column) const {
        return std::clamp(static_cast<int32_t>(std::floor((column - FirstColumn) / Size)), 0, Across - 1);
    }
    int32_t RowOf(double row) const {
        return std::clamp(static_cast<int32_t>(std::floor((row - FirstRow) / Size)), 0, Down - 1);
    }

    double Size, FirstColumn, FirstRow;
    int32_t Across, Down;
};

// The fitted surface over columns first .. end of a row: out[c] = sum over
// i of along[i] x columnTerms[i * columns + c], the terms added in order
// from 0 and never fused, so that every column gets the bits a plain loop
// over its terms gives, whatever the vector width.
template <class Vector>
__attribute__((always_inline)) inline void SurfaceAlongSpanIn(const double* along, const double* columnTerms,
                                                             size_t columns, size_t degrees, int32_t first,
                                                             int32_t end, double* out) {
    constexpr int32_t lanes = sizeof(Vector) / sizeof(double);
    int32_t c = first;
    for (; c + lanes <= end; c += lanes) {
        Vector height = {};
        for (size_t i = 0; i < degrees; ++i) {
            Vector terms;
            std::memcpy(&terms, columnTerms + i * columns + static_cast<size_t>(c), sizeof terms);
            Vector a;
            for (int32_t l = 0; l < lanes; ++l) a[l] = along[i];
            height += a * terms;
        }
        std::memcpy(out + c, &height, sizeof height);
    }
    for (; c < end; ++c) {
        double height = 0.0;
        for (size_t i = 0; i < degrees; ++i) height += along[i] * columnTerms[i * columns + static_cast<size_t>(c)];
        out[c] = height;
    }
}

typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

void SurfaceAlongSpanPlain(const double* along, const double* columnTerms, size_t columns, size_t degrees,
                           int32_t first, int32_t end, double* out) {
    SurfaceAlongSpanIn<Pair>(along, columnTerms, columns, degrees, first, end, out);
}

#if defined(__x86_64__) || defined(__i386__)
// AVX2 alone, never FMA: a fused multiply-add rounds once where the plain
// path rounds twice.
__attribute__((target("avx2"))) void SurfaceAlongSpanAvx2(const double* along, const double* columnTerms,
                                                         size_t columns, size_t degrees, int32_t first, int32_t end,
                                                         double* out) {
    SurfaceAlongSpanIn<Quad>(along, columnTerms, columns, degrees, first, end, out);
}
#endif

using SurfaceAlongSpan = void (*)(const double*, const double*, size_t, size_t, int32_t, int32_t, double*);

SurfaceAlongSpan SurfaceAlongSpanForThisProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return SurfaceAlongSpanAvx2;
#endif
    return SurfaceAlongSpanPlain;
}

// Rows read ahead of the pass, and the cells of a cache line.
constexpr int32_t RowsAhead = 2;
constexpr int32_t CellsPerLine = 64 / sizeof(int32_t);

// The first column from `c` (at most `end`) whose id names one of
// `regions` regions: the vanes' cells inside a tile, passed over in a loop
// of their own.
int32_t NextInRegions(const int32_t* ids, int32_t c, int32_t end, int32_t regions) {
    while (c < end && static_cast<uint32_t>(ids[c]) >= static_cast<uint32_t>(regions)) ++c;
    return c;
}

// Union-find over the graph's groups, to see which ones tiles join to the
// reference.
int32_t Root(std::vector<int32_t>& parent, int32_t g) {
    while (parent[static_cast<size_t>(g)] != g) {
        parent[static_cast<size_t>(g)] = parent[static_cast<size_t>(parent[static_cast<size_t>(g)])];
        g = parent[static_cast<size_t>(g)];
    }
    return g;
}

}  // namespace

// With the global fit's residuals r_i, each tile w has r_i = d_g(i) + z_i' t_w
// for its samples, d_g the correction of group g's piston. The tile's plane
// t_w eliminated, group g gathers N_gh = W_g [g = h] - S_g' A^-1 S_h and
// b_g = R_g - S_g' A^-1 (sum w z r) from each tile, with A = sum w z z' and
// S_g = sum over g's samples of w z. A tile of one group says nothing of its
// piston, and its terms cancel. The variance is the sandwich over tiles:
// N^-1 (sum_w s_w s_w') N^-1 with s_w each tile's scores on the pistons, the
// tiles taken as independent.
BorderLevels LevelsOverTiles(const RegionSamples& samples, const std::vector<BorderPoint>& points,
                             const std::vector<double>& pistons, int32_t reference, double tileSize, double gridShift,
                             std::vector<double>& leftovers) {
    leftovers.assign(points.size(), std::numeric_limits<double>::quiet_NaN());
    const int32_t groupCount = static_cast<int32_t>(samples.Regions().size());
    BorderLevels levels;
    levels.Pistons = pistons;
    levels.Variances.assign(static_cast<size_t>(std::max(groupCount, 0)), -1.0);
    if (reference < 0 || reference >= groupCount) return levels;
    levels.Variances[static_cast<size_t>(reference)] = 0.0;

    // The graph's groups, the reference first.
    const std::vector<RegionSummary>& regions = samples.Regions();
    std::vector<int32_t> order(static_cast<size_t>(groupCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        if ((a == reference) != (b == reference)) return a == reference;
        return regions[static_cast<size_t>(a)].Pixels > regions[static_cast<size_t>(b)].Pixels;
    });
    order.resize(std::min(order.size(), MostGroups));
    std::vector<int32_t> node(static_cast<size_t>(groupCount), -1);
    for (size_t n = 0; n < order.size(); ++n) node[static_cast<size_t>(order[n])] = static_cast<int32_t>(n);
    const size_t nodes = order.size();

    // Every member of the graph's groups, tile by tile.
    const TileGrid grid(samples.DataExtent(), tileSize, gridShift);
    const double size = grid.Size;
    const int32_t across = grid.Across, down = grid.Down;
    std::vector<int32_t> tileOf(points.size(), -1), groupOf(points.size(), -1);
    std::vector<int32_t> perTile(static_cast<size_t>(across) * down + 1, 0);
    for (size_t m = 0; m < points.size(); ++m) {
        const BorderPoint& point = points[m];
        if (node[static_cast<size_t>(point.Group)] < 0 || !(point.Weight > 0.0)) continue;
        const int32_t column = grid.ColumnOf(point.Column), row = grid.RowOf(point.Row);
        tileOf[m] = row * across + column;
        groupOf[m] = node[static_cast<size_t>(point.Group)];
        ++perTile[static_cast<size_t>(row * across + column) + 1];
    }
    std::partial_sum(perTile.begin(), perTile.end(), perTile.begin());
    std::vector<int32_t> byTile(static_cast<size_t>(perTile.back()));
    {
        std::vector<int32_t> at(perTile.begin(), perTile.end() - 1);
        for (size_t m = 0; m < tileOf.size(); ++m)
            if (tileOf[m] >= 0) byTile[static_cast<size_t>(at[static_cast<size_t>(tileOf[m])]++)] = static_cast<int32_t>(m);
    }

    std::vector<Tile> tiles;
    std::vector<TileGroup> tileGroups;
    std::vector<double> normal(nodes * nodes, 0.0), rhs(nodes, 0.0);
    std::vector<int32_t> parent(nodes);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int32_t> ties(nodes, 0);
    for (int32_t w = 0; w < across * down; ++w) {
        const int32_t first = perTile[static_cast<size_t>(w)], end = perTile[static_cast<size_t>(w) + 1];
        if (end - first < 2) continue;
        Tile tile;
        tile.CentreColumn = grid.FirstColumn + (w % across + 0.5) * size;
        tile.CentreRow = grid.FirstRow + (w / across + 0.5) * size;
        const double centreColumn = tile.CentreColumn, centreRow = tile.CentreRow;
        tile.Index = w;
        tile.First = static_cast<int32_t>(tileGroups.size());
        std::vector<double> a(PlaneTerms * PlaneTerms, 0.0);
        double right[PlaneTerms] = {0.0, 0.0, 0.0};
        // Which groups have samples enough here to take part.
        auto groupHere = [&](int32_t group) {
            return std::find_if(tileGroups.begin() + tile.First, tileGroups.end(),
                                [group](const TileGroup& t) { return t.Group == group; });
        };
        for (int32_t at = first; at < end; ++at) {
            const int32_t group = groupOf[static_cast<size_t>(byTile[static_cast<size_t>(at)])];
            auto it = groupHere(group);
            if (it == tileGroups.end()) {
                tileGroups.push_back(TileGroup{});
                tileGroups.back().Group = group;
                it = tileGroups.end() - 1;
            }
            ++it->Samples;
        }
        tileGroups.erase(std::remove_if(tileGroups.begin() + tile.First, tileGroups.end(),
                                        [](const TileGroup& t) { return t.Samples < MinTileSamples; }),
                         tileGroups.end());
        tile.Count = static_cast<int32_t>(tileGroups.size()) - tile.First;
        int32_t used = 0;
        for (int32_t k = tile.First; k < tile.First + tile.Count; ++k) used += tileGroups[static_cast<size_t>(k)].Samples;
        if (tile.Count < 2 || used - tile.Count - PlaneTerms < MinTileFreedom) {
            tileGroups.resize(static_cast<size_t>(tile.First));
            continue;
        }
        for (int32_t at = first; at < end; ++at) {
            const size_t m = static_cast<size_t>(byTile[static_cast<size_t>(at)]);
            auto it = groupHere(groupOf[m]);
            if (it == tileGroups.end()) continue;
            const BorderPoint& point = points[m];
            const double weight = point.Weight, r = point.Residual;
            const double z[PlaneTerms] = {1.0, (point.Column - centreColumn) / size, (point.Row - centreRow) / size};
            it->Weight += weight;
            it->Residual += weight * r;
            for (int32_t p = 0; p < PlaneTerms; ++p) {
                it->Terms[p] += weight * z[p];
                right[p] += weight * z[p] * r;
                for (int32_t q = 0; q < PlaneTerms; ++q) a[static_cast<size_t>(p * PlaneTerms + q)] += weight * z[p] * z[q];
            }
        }
        SymmetricFactor plane(a, PlaneTerms);
        if (!plane.Ok()) {
            tile.Terms = 1;
            plane = SymmetricFactor({a[0]}, 1);
        }
        tile.Samples = used;
        tile.Scale = static_cast<double>(used) / static_cast<double>(used - tile.Count - tile.Terms);
        std::copy_n(right, tile.Terms, tile.Plane);
        plane.Solve(tile.Plane);
        for (int32_t k = tile.First; k < tile.First + tile.Count; ++k) {
            TileGroup& t = tileGroups[static_cast<size_t>(k)];
            std::copy_n(t.Terms, tile.Terms, t.Solved);
            plane.Solve(t.Solved);
        }
        for (int32_t k = tile.First; k < tile.First + tile.Count; ++k) {
            const TileGroup& g = tileGroups[static_cast<size_t>(k)];
            double along = 0.0;
            for (int32_t p = 0; p < tile.Terms; ++p) along += g.Terms[p] * tile.Plane[p];
            rhs[static_cast<size_t>(g.Group)] += g.Residual - along;
            normal[static_cast<size_t>(g.Group) * nodes + g.Group] += g.Weight;
            for (int32_t j = tile.First; j < tile.First + tile.Count; ++j) {
                const TileGroup& h = tileGroups[static_cast<size_t>(j)];
                double cross = 0.0;
                for (int32_t p = 0; p < tile.Terms; ++p) cross += g.Terms[p] * h.Solved[p];
                normal[static_cast<size_t>(g.Group) * nodes + h.Group] -= cross;
            }
            parent[static_cast<size_t>(Root(parent, g.Group))] = Root(parent, tileGroups[static_cast<size_t>(tile.First)].Group);
            ++ties[static_cast<size_t>(g.Group)];
        }
        tiles.push_back(tile);
    }
    if (tiles.size() < 2) return levels;

    // The groups joined to the reference (node 0), which stays where the
    // global fit put it.
    std::vector<int32_t> placed;
    for (size_t n = 1; n < nodes; ++n)
        if (Root(parent, static_cast<int32_t>(n)) == Root(parent, 0)) placed.push_back(static_cast<int32_t>(n));
    if (placed.empty()) return levels;
    const size_t count = placed.size();
    std::vector<int32_t> column(nodes, -1);
    for (size_t c = 0; c < count; ++c) column[static_cast<size_t>(placed[c])] = static_cast<int32_t>(c);
    std::vector<double> reduced(count * count), correction(count);
    for (size_t c = 0; c < count; ++c) {
        correction[c] = rhs[static_cast<size_t>(placed[c])];
        for (size_t d = 0; d < count; ++d)
            reduced[c * count + d] = normal[static_cast<size_t>(placed[c]) * nodes + static_cast<size_t>(placed[d])];
    }
    const SymmetricFactor graph(reduced, static_cast<int32_t>(count));
    if (!graph.Ok()) return levels;
    graph.Solve(correction.data());
    std::vector<double> inverse(count * count, 0.0);
    for (size_t c = 0; c < count; ++c) {
        inverse[c * count + c] = 1.0;
        graph.Solve(&inverse[c * count]);
    }

    // Each tile's scores on the placed groups' pistons, at the solution,
    // carried through N^-1 and squared.
    std::vector<double> spread(count, 0.0), scores;
    double squares = 0.0;
    int64_t freedom = -static_cast<int64_t>(count);
    for (const Tile& tile : tiles) {
        double plane[PlaneTerms];
        std::copy_n(tile.Plane, tile.Terms, plane);
        for (int32_t k = tile.First; k < tile.First + tile.Count; ++k) {
            const TileGroup& g = tileGroups[static_cast<size_t>(k)];
            const int32_t c = column[static_cast<size_t>(g.Group)];
            const double d = c >= 0 ? correction[static_cast<size_t>(c)] : 0.0;
            for (int32_t p = 0; p < tile.Terms; ++p) plane[p] -= g.Solved[p] * d;
        }
        scores.assign(static_cast<size_t>(tile.Count), 0.0);
        for (int32_t k = 0; k < tile.Count; ++k) {
            const TileGroup& g = tileGroups[static_cast<size_t>(tile.First + k)];
            const int32_t c = column[static_cast<size_t>(g.Group)];
            const double d = c >= 0 ? correction[static_cast<size_t>(c)] : 0.0;
            double along = 0.0;
            for (int32_t p = 0; p < tile.Terms; ++p) along += g.Terms[p] * plane[p];
            scores[static_cast<size_t>(k)] = g.Residual - g.Weight * d - along;
        }
        // The leftovers of its samples, for the variance that independent
        // samples would give.
        for (int32_t at = perTile[static_cast<size_t>(tile.Index)]; at < perTile[static_cast<size_t>(tile.Index) + 1]; ++at) {
            const size_t m = static_cast<size_t>(byTile[static_cast<size_t>(at)]);
            int32_t k = 0;
            while (k < tile.Count && tileGroups[static_cast<size_t>(tile.First + k)].Group != groupOf[m]) ++k;
            if (k == tile.Count) continue;
            const int32_t c = column[static_cast<size_t>(groupOf[m])];
            const BorderPoint& point = points[m];
            const double z[PlaneTerms] = {1.0, (point.Column - tile.CentreColumn) / size, (point.Row - tile.CentreRow) / size};
            double away = point.Residual - (c >= 0 ? correction[static_cast<size_t>(c)] : 0.0);
            for (int32_t p = 0; p < tile.Terms; ++p) away -= z[p] * plane[p];
            squares += point.Weight * away * away;
            leftovers[m] = away;
        }
        freedom += tile.Samples - tile.Terms;
        for (size_t c = 0; c < count; ++c) {
            double pull = 0.0;
            for (int32_t k = 0; k < tile.Count; ++k) {
                const int32_t h = column[static_cast<size_t>(tileGroups[static_cast<size_t>(tile.First + k)].Group)];
                if (h >= 0) pull += inverse[c * count + static_cast<size_t>(h)] * scores[static_cast<size_t>(k)];
            }
            spread[c] += tile.Scale * pull * pull;
        }
    }
    const double scale = static_cast<double>(tiles.size()) / static_cast<double>(tiles.size() - 1);
    // Per unit of weight (a pixel), as if every sample's leftover were its
    // own: the least the variance can be, however the tiles' scores fall.
    const double pixelVariance = freedom > 0 ? squares / static_cast<double>(freedom) : 0.0;
    for (size_t c = 0; c < count; ++c) {
        if (ties[static_cast<size_t>(placed[c])] < MinTies) continue;
        const size_t g = static_cast<size_t>(order[static_cast<size_t>(placed[c])]);
        levels.Pistons[g] = pistons[g] + correction[c];
        levels.Variances[g] = std::max(scale * spread[c], pixelVariance * inverse[c * count + c]);
    }
    return levels;
}

BorderLevels BorderLevelsOf(const RegionSamples& samples, const SampleGroups& groups, const PistonSurface& fit,
                            const std::vector<double>& weights, int32_t reference, double tileSize, double gridShift) {
    const std::vector<RegionSample>& all = samples.Samples();
    std::vector<BorderPoint> points;
    points.reserve(groups.Members.size());
    for (int32_t g = 0; g < groups.Count(); ++g)
        for (int32_t m = groups.Starts[static_cast<size_t>(g)]; m < groups.Starts[static_cast<size_t>(g) + 1]; ++m) {
            const size_t i = static_cast<size_t>(groups.Members[static_cast<size_t>(m)]);
            points.push_back({all[i].Column, all[i].Row, fit.Residuals[static_cast<size_t>(m)], weights[i], g});
        }
    std::vector<double> leftovers;
    return LevelsOverTiles(samples, points, fit.Pistons, reference, tileSize, gridShift, leftovers);
}

BorderLevels FineBorderLevelsOf(const RegionSamples& samples, const MapPixels& pixels, const FittedSurface& surface,
                                const std::vector<double>& pistons, int32_t reference, double tileSize,
                                double gridShift) {
    // Points of a tenth of a tile across: enough of them in a tile of a few
    // vane widths for its plane and pistons, and near enough to a vane that
    // the plane need not reach far across it.
    const int32_t block = std::max(1, static_cast<int32_t>(tileSize / PointsAcrossTile));
    const std::vector<RegionSummary>& regions = samples.Regions();
    const int32_t regionCount = static_cast<int32_t>(regions.size());
    const int32_t width = std::max(pixels.Values.Width, 0), height = std::max(pixels.Values.Height, 0);
    const int32_t blockColumns = (width + block - 1) / block;
    struct Sum {
        int32_t Group;
        double Columns, Rows, Residuals, Pixels;
    };
    std::vector<std::vector<Sum>> sums(static_cast<size_t>(blockColumns));
    std::vector<BorderPoint> points;

    // Only a tile that holds two regions or more says anything: which ones
    // may, from the blocks of the samples that overlap them, so that the
    // pass below reads the pixels along the borders alone.
    const TileGrid grid(samples.DataExtent(), tileSize, gridShift);
    const int32_t across = grid.Across, down = grid.Down;
    std::vector<int32_t> firstRegion(static_cast<size_t>(across) * down, -1);
    std::vector<uint8_t> shared(firstRegion.size(), 0), rowShared(static_cast<size_t>(down), 0);
    const int32_t sampleBlock = samples.BlockSize();
    for (const RegionSample& sample : samples.Samples()) {
        const int32_t blockRow = sample.Block / samples.BlockColumns(), blockColumn = sample.Block % samples.BlockColumns();
        const int32_t left = grid.ColumnOf(blockColumn * sampleBlock);
        const int32_t right = grid.ColumnOf(std::min(blockColumn * sampleBlock + sampleBlock, width) - 1);
        const int32_t top = grid.RowOf(blockRow * sampleBlock);
        const int32_t bottom = grid.RowOf(std::min(blockRow * sampleBlock + sampleBlock, height) - 1);
        for (int32_t tr = top; tr <= bottom; ++tr)
            for (int32_t tc = left; tc <= right; ++tc) {
                const size_t t = static_cast<size_t>(tr) * static_cast<size_t>(across) + static_cast<size_t>(tc);
                if (firstRegion[t] < 0) firstRegion[t] = sample.Region;
                else if (firstRegion[t] != sample.Region) shared[t] = rowShared[static_cast<size_t>(tr)] = 1;
            }
    }
    // Per band of tiles, the stretches of columns that its shared tiles
    // cover, so that the rows below walk only those.
    struct Span {
        int32_t First, End;
    };
    std::vector<std::vector<Span>> spans(static_cast<size_t>(down));
    std::vector<int32_t> tileColumn(static_cast<size_t>(width));
    for (int32_t c = 0; c < width; ++c) tileColumn[static_cast<size_t>(c)] = grid.ColumnOf(c);
    for (int32_t band = 0; band < down; ++band) {
        if (!rowShared[static_cast<size_t>(band)]) continue;
        const uint8_t* sharedHere = &shared[static_cast<size_t>(band) * static_cast<size_t>(across)];
        std::vector<Span>& here = spans[static_cast<size_t>(band)];
        for (int32_t c = 0; c < width; ++c) {
            if (!sharedHere[tileColumn[static_cast<size_t>(c)]]) continue;
            if (!here.empty() && here.back().End == c) ++here.back().End;
            else here.push_back({c, c + 1});
        }
    }
    // The basis along the columns term by term, so that the surface over a
    // stretch of a row is a few vector passes; each column still sums its
    // terms in order.
    const size_t degrees = static_cast<size_t>(surface.Basis.Order()) + 1;
    const size_t columns = static_cast<size_t>(width);
    std::vector<double> columnTerms(columns * degrees), term(degrees);
    for (size_t c = 0; c < columns; ++c) {
        surface.Basis.Polynomials(surface.Frame.X(static_cast<double>(c)), term.data());
        for (size_t i = 0; i < degrees; ++i) columnTerms[i * columns + c] = term[i];
    }
    const SurfaceAlongSpan surfaceAlongSpan = SurfaceAlongSpanForThisProcessor();
    std::vector<double> surfaceRow(columns);
    double along[LegendreBasis::MaxOrder + 1];
    for (int32_t top = 0; top < height; top += block) {
        for (int32_t row = top; row < std::min(top + block, height); ++row) {
            // The rows below are asked for ahead: the pass reads the values
            // and ids in stretches the processor's own prefetching does not
            // see coming.
            if (row + RowsAhead < height) {
                const int32_t* valuesAhead = pixels.Values[row + RowsAhead];
                const int32_t* idsAhead = pixels.Ids[row + RowsAhead];
                for (const Span& span : spans[static_cast<size_t>(grid.RowOf(row + RowsAhead))]) {
                    for (int32_t c = span.First; c < span.End; c += CellsPerLine) {
                        __builtin_prefetch(valuesAhead + c);
                        __builtin_prefetch(idsAhead + c);
                    }
                    __builtin_prefetch(valuesAhead + span.End - 1);
                    __builtin_prefetch(idsAhead + span.End - 1);
                }
            }
            const std::vector<Span>& here = spans[static_cast<size_t>(grid.RowOf(row))];
            if (here.empty()) continue;
            const int32_t* values = pixels.Values[row];
            const int32_t* ids = pixels.Ids[row];
            surface.AlongRow(row, along);
            for (const Span& span : here) {
                double* out = surfaceRow.data();
                surfaceAlongSpan(along, columnTerms.data(), columns, degrees, span.First, span.End, out);
                // A run of one region's pixels within one point's block
                // takes its sums at once: the leftovers one by one in their
                // order, in a register, and the columns as whole numbers,
                // which any grouping sums exactly.
                for (int32_t c = NextInRegions(ids, span.First, span.End, regionCount); c < span.End;
                     c = NextInRegions(ids, c, span.End, regionCount)) {
                    const int32_t id = ids[c];
                    const int32_t blockColumn = c / block;
                    const int32_t runEnd = std::min(span.End, (blockColumn + 1) * block);
                    std::vector<Sum>& sum = sums[static_cast<size_t>(blockColumn)];
                    auto it = std::find_if(sum.begin(), sum.end(), [id](const Sum& s) { return s.Group == id; });
                    if (it == sum.end()) {
                        sum.push_back({id, 0.0, 0.0, 0.0, 0.0});
                        it = sum.end() - 1;
                    }
                    const double level = regions[static_cast<size_t>(id)].Reference;
                    const double piston = pistons[static_cast<size_t>(id)];
                    double residuals = it->Residuals;
                    int64_t columnSum = 0;
                    const int32_t first = c;
                    for (; c < runEnd && ids[c] == id; ++c) {
                        residuals += values[c] - level - out[c] - piston;
                        columnSum += c;
                    }
                    const int32_t run = c - first;
                    it->Columns += static_cast<double>(columnSum);
                    it->Rows += static_cast<double>(int64_t{row} * run);
                    it->Residuals = residuals;
                    it->Pixels += run;
                }
            }
        }
        for (std::vector<Sum>& here : sums) {
            for (const Sum& s : here) points.push_back({s.Columns / s.Pixels, s.Rows / s.Pixels, s.Residuals / s.Pixels, s.Pixels, s.Group});
            here.clear();
        }
    }
    // One robust round, as the global fit has: points far off their tile's
    // plane (a spike, a steep strip along a vane's edge) lose weight
    // instead of tilting it.
    std::vector<double> leftovers;
    LevelsOverTiles(samples, points, pistons, reference, tileSize, gridShift, leftovers);
    std::vector<double> magnitudes;
    for (double away : leftovers)
        if (std::isfinite(away)) magnitudes.push_back(std::fabs(away));
    if (!magnitudes.empty()) {
        const auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
        std::nth_element(magnitudes.begin(), middle, magnitudes.end());
        const double limit = HuberThreshold * MadToDeviation * *middle;
        for (size_t m = 0; m < points.size(); ++m) {
            const double away = std::fabs(leftovers[m]);
            if (limit > 0.0 && away > limit) points[m].Weight *= limit / away;
        }
    }
    return LevelsOverTiles(samples, points, pistons, reference, tileSize, gridShift, leftovers);
}

}  // namespace Velmor::Metrology::Analysis::Refine
