// The check's parts against what they compute, written out the long way: the
// joint fit against a dense least-squares solve, the offsets' spread against
// the sandwich formula over the full design matrix, the cells' mean
// leftovers, the border levels against one dense solve over the tiles'
// planes and the pistons, the pixel noise against a known deviation, and the estimates'
// confidence and states against their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "Refine/BorderLevels.h"
#include "Refine/LabelledMap.h"
#include "Refine/OffsetSpread.h"
#include "Refine/PistonSurfaceFit.h"
#include "Refine/PixelNoise.h"
#include "Refine/RegionCheck.h"
#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;
using Refine::LegendreBasis;
using Refine::PistonSurface;
using Refine::PistonSurfaceFitter;
using Refine::SampleFrame;
using Refine::SampleGroups;

// A deterministic scatter of about +-amplitude, from the pixel's place.
constexpr int32_t SectorsSize = 200;

double Scatter(int32_t r, int32_t c, double amplitude) {
    uint32_t h = static_cast<uint32_t>(r * 7919 + c * 104729) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return amplitude * (static_cast<double>(h % 20001u) / 10000.0 - 1.0);
}

// A 24 x 20 map of three regions split by a no-data column and row: a large
// one on the left, one on the right, and one of exactly two pixels in the
// bottom-right corner; a smooth surface, a scatter and a ripple, so that
// the leftovers are correlated. Small enough that every pixel is a sample.
struct SmallMap {
    static constexpr int32_t Width = 24, Height = 20;
    std::vector<int32_t> pixels = std::vector<int32_t>(static_cast<size_t>(Width) * Height, TSQ_INVALID_PHASE);

    SmallMap() {
        for (int32_t r = 0; r < Height; ++r)
            for (int32_t c = 0; c < Width; ++c) {
                const bool gap = c == 14 || (c > 14 && r == 17);
                const bool pair = c > 14 && r > 17 && c < 17 && r == 18;
                const bool corner = c > 14 && r > 17 && !pair;
                if (gap || corner) continue;
                const double x = (c - 11.5) / 11.5, y = (r - 9.5) / 11.5;
                const double value = 3000.0 * x - 1700.0 * y + 2500.0 * x * x - 900.0 * x * y +
                                     60.0 * std::sin(2.1 * c + 0.7 * r) + Scatter(r, c, 40.0) + (c > 14 ? 777.0 : 0.0);
                pixels[static_cast<size_t>(r) * Width + c] = static_cast<int32_t>(std::lround(value));
            }
    }
};

SampleGroups GroupsOf(const Refine::RegionSamples& samples) {
    SampleGroups groups;
    groups.Members = samples.SamplesByRegion();
    groups.Starts.clear();
    for (const Refine::RegionSummary& region : samples.Regions()) groups.Starts.push_back(region.FirstSample);
    groups.Starts.push_back(static_cast<int32_t>(groups.Members.size()));
    return groups;
}

// The solution x of a x = b by the core's solver, a as n x n rows.
std::vector<double> Solve(const std::vector<double>& a, const std::vector<double>& b, int32_t n) {
    Core::DataMatrix2D<double> matrix(n, n);
    Core::Array<double> right(n, n), solution(n, n);
    for (int32_t i = 0; i < n; ++i) {
        right[i] = b[static_cast<size_t>(i)];
        for (int32_t j = 0; j < n; ++j) matrix[i][j] = a[static_cast<size_t>(i) * n + j];
    }
    Core::Solver::EquationSolver solver;
    EXPECT_TRUE(solver.Solve(matrix, solution, right));
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = solution[i];
    return x;
}

// The full design: the basis terms of each sample and a 0/1 column per
// region, with the samples' weights.
struct Design {
    int32_t terms = 0, columns = 0;
    std::vector<double> rows;  // per sample, `columns` values
    std::vector<double> values, weights;
    std::vector<int32_t> regionOf;

    Design(const Refine::RegionSamples& samples, const LegendreBasis& basis) : terms(basis.Terms()) {
        const int32_t regions = static_cast<int32_t>(samples.Regions().size());
        columns = terms + regions;
        const SampleFrame frame = SampleFrame::Around(samples.DataExtent());
        for (const Refine::RegionSample& s : samples.Samples()) {
            std::vector<double> row(static_cast<size_t>(columns), 0.0);
            basis.Evaluate(frame.X(s.Column), frame.Y(s.Row), row.data());
            row[static_cast<size_t>(terms + s.Region)] = 1.0;
            rows.insert(rows.end(), row.begin(), row.end());
            values.push_back(s.Value);
            weights.push_back(s.Pixels);
            regionOf.push_back(s.Region);
        }
    }
    size_t Samples() const { return values.size(); }
    double At(size_t i, int32_t j) const { return rows[i * static_cast<size_t>(columns) + static_cast<size_t>(j)]; }

    std::vector<double> Normal() const {
        std::vector<double> a(static_cast<size_t>(columns) * columns, 0.0);
        for (size_t i = 0; i < Samples(); ++i)
            for (int32_t j = 0; j < columns; ++j)
                for (int32_t k = 0; k < columns; ++k) a[static_cast<size_t>(j) * columns + k] += weights[i] * At(i, j) * At(i, k);
        return a;
    }
    std::vector<double> Fit() const {
        std::vector<double> b(static_cast<size_t>(columns), 0.0);
        for (size_t i = 0; i < Samples(); ++i)
            for (int32_t j = 0; j < columns; ++j) b[static_cast<size_t>(j)] += weights[i] * At(i, j) * values[i];
        return Solve(Normal(), b, columns);
    }
    double Residual(size_t i, const std::vector<double>& x) const {
        double fitted = 0.0;
        for (int32_t j = 0; j < columns; ++j) fitted += At(i, j) * x[static_cast<size_t>(j)];
        return values[i] - fitted;
    }
};

}  // namespace

// The block samples against sums taken pixel by pixel, at block sizes that
// cut runs at every offset: a map of regions in a comb and specks, values
// of both signs near the output's range, and every no-data code. Every sum
// is of whole numbers, so each mean comes out to the bit.
TEST(CheckParts, SamplesSumEachRegionsPixelsBlockByBlock) {
    constexpr int32_t Width = 37, Height = 19;
    std::vector<int32_t> pixels(static_cast<size_t>(Width) * Height);
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c) {
            const bool tooth = c % 9 == 4 || (r == 9 && c > 22);
            const bool hole = (r * 5 + c * 3) % 17 == 0;
            pixels[static_cast<size_t>(r) * Width + c] =
                tooth || hole ? TSQ_INVALID_PHASE + (r + c) % 8
                              : static_cast<int32_t>(std::lround(Scatter(r, c, 6.0e7))) + (c > 20 ? 5000 : -3);
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::MapPixels map = labelled.Pixels();
    const int32_t regions = labelled.RegionCount();
    ASSERT_GT(regions, 5);
    for (int32_t block : {1, 2, 3, 4, 5, 8, 40}) {
        Refine::RegionSamples samples;
        samples.Build(map.Values, map.Ids, labelled.Regions(), block);
        const int32_t across = (Width + block - 1) / block;
        // Sums per region and block: pixels, columns, rows, values from the
        // region's first pixel.
        std::map<std::pair<int32_t, int32_t>, std::array<int64_t, 4>> sums;
        std::vector<int64_t> first(static_cast<size_t>(regions), INT64_MIN), count(static_cast<size_t>(regions), 0);
        std::vector<int32_t> left(static_cast<size_t>(regions), Width), end(static_cast<size_t>(regions), 0);
        for (int32_t r = 0; r < Height; ++r)
            for (int32_t c = 0; c < Width; ++c) {
                const int32_t id = map.Ids[r][c];
                if (id < 0 || id >= regions) continue;
                int64_t& reference = first[static_cast<size_t>(id)];
                if (reference == INT64_MIN) reference = map.Values[r][c];
                ++count[static_cast<size_t>(id)];
                left[static_cast<size_t>(id)] = std::min(left[static_cast<size_t>(id)], c);
                end[static_cast<size_t>(id)] = std::max(end[static_cast<size_t>(id)], c + 1);
                std::array<int64_t, 4>& sum = sums[{id, (r / block) * across + c / block}];
                sum[0] += 1;
                sum[1] += c;
                sum[2] += r;
                sum[3] += map.Values[r][c] - reference;
            }
        ASSERT_EQ(samples.Samples().size(), sums.size()) << block;
        for (const Refine::RegionSample& sample : samples.Samples()) {
            const auto found = sums.find({sample.Region, sample.Block});
            ASSERT_NE(found, sums.end()) << block;
            const std::array<int64_t, 4>& sum = found->second;
            const double pixelCount = static_cast<double>(sum[0]);
            EXPECT_EQ(sample.Pixels, pixelCount) << block;
            EXPECT_EQ(sample.Column, static_cast<double>(sum[1]) / pixelCount) << block;
            EXPECT_EQ(sample.Row, static_cast<double>(sum[2]) / pixelCount) << block;
            EXPECT_EQ(sample.Value, static_cast<double>(sum[3]) / pixelCount) << block;
        }
        for (int32_t k = 0; k < regions; ++k) {
            const Refine::RegionSummary& region = samples.Regions()[static_cast<size_t>(k)];
            EXPECT_EQ(region.Reference, static_cast<double>(first[static_cast<size_t>(k)])) << block;
            EXPECT_EQ(region.Pixels, count[static_cast<size_t>(k)]) << block;
            EXPECT_EQ(region.LeftColumn, left[static_cast<size_t>(k)]) << block;
            EXPECT_EQ(region.EndColumn, end[static_cast<size_t>(k)]) << block;
        }
    }
}

TEST(CheckParts, JointFitAndOffsetSpreadMatchTheDenseFormulas) {
    SmallMap map;
    const PhaseMapRecord record = tsq::testkit::RecordOf(map.pixels, SmallMap::Width, SmallMap::Height);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionSamples& samples = labelled.Samples();
    ASSERT_EQ(samples.BlockSize(), 1);
    ASSERT_EQ(samples.Regions().size(), 3u);
    ASSERT_EQ(samples.Regions()[2].SampleCount, 2);  // the pair: a group of exactly two samples

    const SampleGroups groups = GroupsOf(samples);
    const LegendreBasis basis(3);
    const PistonSurfaceFitter fitter(samples, groups, SampleFrame::Around(samples.DataExtent()), basis);
    std::vector<double> weights;
    for (const Refine::RegionSample& s : samples.Samples()) weights.push_back(s.Pixels);
    PistonSurface fit;
    ASSERT_TRUE(fitter.Fit(weights, fit));

    const Design design(samples, basis);
    const std::vector<double> dense = design.Fit();
    for (int32_t a = 0; a < design.terms; ++a)
        EXPECT_NEAR(fit.Coefficients[static_cast<size_t>(a)], dense[static_cast<size_t>(a)], 1e-6 * 3000.0) << a;
    for (size_t g = 0; g < 3; ++g)
        EXPECT_NEAR(fit.Pistons[g], dense[static_cast<size_t>(design.terms) + g], 1e-6 * 3000.0) << g;

    // The sandwich: bread (A'WA)^-1, meat the sum over cells of u u' with u
    // the cell's sum of w e times its rows; over cells of one sample each
    // and of 6 px, and from each region in turn.
    const Core::Window2D& extent = samples.DataExtent();
    const int32_t n = design.columns;
    for (const double size : {1.0, 6.0}) {
        const int32_t across = static_cast<int32_t>(std::ceil(extent.Width / size));
        const int32_t down = static_cast<int32_t>(std::ceil(extent.Height / size));
        const int32_t cells = across * down;
        std::vector<double> pulls(static_cast<size_t>(cells) * n, 0.0);
        for (size_t i = 0; i < design.Samples(); ++i) {
            const Refine::RegionSample& s = samples.Samples()[i];
            const int32_t column = std::min(static_cast<int32_t>((s.Column - extent.FirstColumn) / size), across - 1);
            const int32_t row = std::min(static_cast<int32_t>((s.Row - extent.FirstRow) / size), down - 1);
            const double we = design.weights[i] * design.Residual(i, dense);
            for (int32_t j = 0; j < n; ++j) pulls[static_cast<size_t>(row * across + column) * n + j] += we * design.At(i, j);
        }
        for (int32_t reference = 0; reference < 3; ++reference) {
            const std::vector<double> variances =
                Refine::OffsetVariances(samples, groups, fitter, fit, weights, reference, size);
            ASSERT_EQ(variances.size(), 3u);
            EXPECT_EQ(variances[static_cast<size_t>(reference)], 0.0);
            for (int32_t k = 0; k < 3; ++k) {
                if (k == reference) continue;
                // Var(p_k - p_r) = c' B M B c with c = e_k - e_r: B c first.
                std::vector<double> contrast(static_cast<size_t>(n), 0.0);
                contrast[static_cast<size_t>(design.terms + k)] = 1.0;
                contrast[static_cast<size_t>(design.terms + reference)] = -1.0;
                const std::vector<double> along = Solve(design.Normal(), contrast, n);
                double sum = 0.0;
                for (int32_t c = 0; c < cells; ++c) {
                    double u = 0.0;
                    for (int32_t j = 0; j < n; ++j) u += along[static_cast<size_t>(j)] * pulls[static_cast<size_t>(c) * n + j];
                    sum += u * u;
                }
                const double expected = sum * cells / (cells - 1.0);
                EXPECT_NEAR(variances[static_cast<size_t>(k)], expected, 1e-6 * expected)
                    << size << " px, from " << reference << ": " << k;
            }
        }
    }
    const double cellSize = 6.0;
    const int32_t across = static_cast<int32_t>(std::ceil(extent.Width / cellSize));
    const int32_t down = static_cast<int32_t>(std::ceil(extent.Height / cellSize));

    // The cells' mean leftovers: per region and cell, the weighted mean of
    // the fit's residuals there.
    const std::vector<double> means = Refine::CellMeanResiduals(samples, groups, fit, weights, cellSize);
    ASSERT_EQ(means.size(), design.Samples());
    for (size_t i = 0; i < design.Samples(); ++i) {
        const Refine::RegionSample& s = samples.Samples()[i];
        auto cellOf = [&](const Refine::RegionSample& t) {
            return std::min(static_cast<int32_t>((t.Row - extent.FirstRow) / cellSize), down - 1) * across +
                   std::min(static_cast<int32_t>((t.Column - extent.FirstColumn) / cellSize), across - 1);
        };
        double sum = 0.0, weight = 0.0;
        for (size_t j = 0; j < design.Samples(); ++j) {
            const Refine::RegionSample& t = samples.Samples()[j];
            if (t.Region != s.Region || cellOf(t) != cellOf(s)) continue;
            sum += design.weights[j] * design.Residual(j, dense);
            weight += design.weights[j];
        }
        EXPECT_NEAR(means[i], sum / weight, 1e-6) << i;
    }
}

// A plane with a scatter of known deviation: the estimate from second
// differences along rows recovers it, whatever the plane's tilt.
// The border levels on four quadrants of a 31 x 30 map split by a no-data
// cross, in tiles of 10 px: the corrections of the pistons against one dense
// weighted least-squares solve for them and a plane per tile that holds two
// quadrants or more (the corner tiles hold one and say nothing; the tiles of
// the last column hold one column of samples, where a plane is singular and
// a constant serves), and their variances against the sandwich over those
// tiles, each tile's share scaled by n / (n - unknowns), never below the
// variance of independent samples.
TEST(CheckParts, BorderLevelsMatchTheDenseSolveOverTiles) {
    constexpr int32_t Width = 31, Side = 30, VaneRow = 14, VaneColumn = 15, TileColumns = 4;
    constexpr double Tile = 10.0;
    std::vector<int32_t> pixels(static_cast<size_t>(Width) * Side, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Width; ++c) {
            if (r == VaneRow || c == VaneColumn) continue;
            const double x = (c - 14.5) / 14.5, y = (r - 14.5) / 14.5;
            const double value = 2000.0 * x * x * x - 1500.0 * x * y * y + 800.0 * y + 70.0 * std::sin(0.9 * c - 0.4 * r) +
                                 Scatter(r, c, 30.0) + (c > VaneColumn ? 1000.0 : 0.0) + (r > VaneRow ? -500.0 : 0.0);
            pixels[static_cast<size_t>(r) * Width + c] = static_cast<int32_t>(std::lround(value));
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Side);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionSamples& samples = labelled.Samples();
    ASSERT_EQ(samples.BlockSize(), 1);
    ASSERT_EQ(samples.Regions().size(), 4u);
    constexpr int32_t Reference = 2;  // bottom left, 15 x 15, the first of the two largest
    ASSERT_EQ(samples.Regions()[Reference].Pixels, 225);

    const SampleGroups groups = GroupsOf(samples);
    const PistonSurfaceFitter fitter(samples, groups, SampleFrame::Around(samples.DataExtent()), LegendreBasis(2));
    std::vector<double> weights;
    for (const Refine::RegionSample& s : samples.Samples()) weights.push_back(s.Pixels);
    PistonSurface fit;
    ASSERT_TRUE(fitter.Fit(weights, fit));
    const Refine::BorderLevels levels = Refine::BorderLevelsOf(samples, groups, fit, weights, Reference, Tile);

    // Columns: a correction per quadrant but the reference, then 1, dx, dy
    // per tile that holds two quadrants or more, or 1 alone where its
    // samples share one column.
    std::vector<double> residualOf(samples.Samples().size());
    for (size_t m = 0; m < groups.Members.size(); ++m) residualOf[static_cast<size_t>(groups.Members[m])] = fit.Residuals[m];
    auto tileOf = [&](const Refine::RegionSample& s) {
        return static_cast<int32_t>(s.Row / Tile) * TileColumns + static_cast<int32_t>(s.Column / Tile);
    };
    constexpr int32_t TileCount = TileColumns * 3;
    std::vector<std::vector<bool>> held(TileCount, std::vector<bool>(4, false));
    for (const Refine::RegionSample& s : samples.Samples()) held[static_cast<size_t>(tileOf(s))][static_cast<size_t>(s.Region)] = true;
    std::vector<int32_t> planeColumn(TileCount, -1), planeTerms(TileCount, 3);
    int32_t columns = 3, tiles = 0;
    for (int32_t w = 0; w < TileCount; ++w) {
        if (w % TileColumns == TileColumns - 1) planeTerms[static_cast<size_t>(w)] = 1;
        if (std::count(held[static_cast<size_t>(w)].begin(), held[static_cast<size_t>(w)].end(), true) >= 2) {
            planeColumn[static_cast<size_t>(w)] = columns;
            columns += planeTerms[static_cast<size_t>(w)];
            ++tiles;
        }
    }
    ASSERT_EQ(tiles, 6);
    auto correctionColumn = [](int32_t region) { return region < Reference ? region : region - 1; };
    struct Row {
        std::vector<double> x;
        double value, weight;
        int32_t tile;
    };
    std::vector<Row> rows;
    for (size_t i = 0; i < samples.Samples().size(); ++i) {
        const Refine::RegionSample& s = samples.Samples()[i];
        const int32_t w = tileOf(s);
        if (planeColumn[static_cast<size_t>(w)] < 0) continue;
        Row row{std::vector<double>(static_cast<size_t>(columns), 0.0), residualOf[i], s.Pixels, w};
        if (s.Region != Reference) row.x[static_cast<size_t>(correctionColumn(s.Region))] = 1.0;
        const double centreColumn = (w % TileColumns + 0.5) * Tile, centreRow = (w / TileColumns + 0.5) * Tile;
        const size_t p = static_cast<size_t>(planeColumn[static_cast<size_t>(w)]);
        row.x[p] = 1.0;
        if (planeTerms[static_cast<size_t>(w)] == 3) {
            row.x[p + 1] = (s.Column - centreColumn) / Tile;
            row.x[p + 2] = (s.Row - centreRow) / Tile;
        }
        rows.push_back(row);
    }
    std::vector<double> normal(static_cast<size_t>(columns) * columns, 0.0), right(static_cast<size_t>(columns), 0.0);
    for (const Row& row : rows)
        for (int32_t j = 0; j < columns; ++j) {
            right[static_cast<size_t>(j)] += row.weight * row.x[static_cast<size_t>(j)] * row.value;
            for (int32_t k = 0; k < columns; ++k)
                normal[static_cast<size_t>(j) * columns + k] += row.weight * row.x[static_cast<size_t>(j)] * row.x[static_cast<size_t>(k)];
        }
    const std::vector<double> solution = Solve(normal, right, columns);

    // Scores per tile, and the leftovers' square sum.
    std::vector<double> scores(TileCount * static_cast<size_t>(columns), 0.0);
    std::vector<int32_t> samplesIn(TileCount, 0);
    double squares = 0.0;
    for (const Row& row : rows) {
        double away = row.value;
        for (int32_t j = 0; j < columns; ++j) away -= row.x[static_cast<size_t>(j)] * solution[static_cast<size_t>(j)];
        squares += row.weight * away * away;
        ++samplesIn[static_cast<size_t>(row.tile)];
        for (int32_t j = 0; j < columns; ++j) scores[static_cast<size_t>(row.tile) * columns + j] += row.weight * away * row.x[static_cast<size_t>(j)];
    }
    const double pixelVariance = squares / static_cast<double>(rows.size() - static_cast<size_t>(columns));
    for (int32_t k = 0; k < 4; ++k) {
        if (k == Reference) {
            EXPECT_EQ(levels.Pistons[static_cast<size_t>(k)], fit.Pistons[static_cast<size_t>(k)]);
            EXPECT_EQ(levels.Variances[static_cast<size_t>(k)], 0.0);
            continue;
        }
        const int32_t j = correctionColumn(k);
        EXPECT_NEAR(levels.Pistons[static_cast<size_t>(k)] - fit.Pistons[static_cast<size_t>(k)], solution[static_cast<size_t>(j)], 1e-6)
            << k;
        std::vector<double> unit(static_cast<size_t>(columns), 0.0);
        unit[static_cast<size_t>(j)] = 1.0;
        const std::vector<double> along = Solve(normal, unit, columns);
        double sandwich = 0.0;
        for (int32_t w = 0; w < TileCount; ++w) {
            if (planeColumn[static_cast<size_t>(w)] < 0) continue;
            double u = 0.0;
            for (int32_t c = 0; c < columns; ++c) u += along[static_cast<size_t>(c)] * scores[static_cast<size_t>(w) * columns + c];
            const int32_t held_here = static_cast<int32_t>(std::count(held[static_cast<size_t>(w)].begin(), held[static_cast<size_t>(w)].end(), true));
            const double n = samplesIn[static_cast<size_t>(w)];
            sandwich += n / (n - held_here - planeTerms[static_cast<size_t>(w)]) * u * u;
        }
        sandwich *= tiles / (tiles - 1.0);
        const double expected = std::max(sandwich, pixelVariance * along[static_cast<size_t>(j)]);
        EXPECT_NEAR(levels.Variances[static_cast<size_t>(k)], expected, 1e-9 * expected) << k;
    }
}

// Regions that no tile ties to the largest get no level from their
// borders, however the others are placed: a strip beyond a gap wider than a
// tile, beside two regions that share a vane. The strip beyond the gap is
// the narrower one, then the wider, so that the second largest region is
// once joined and once not.
TEST(CheckParts, BorderLevelsPlaceOnlyWhatTheTilesJoinToTheReference) {
    constexpr int32_t Width = 60, Height = 30;
    struct Layout {
        int32_t GapFirst, GapEnd;  // the middle strip ends at the gap, the far one begins after it
    };
    for (const Layout layout : {Layout{40, 52}, Layout{34, 46}}) {
        std::vector<int32_t> pixels(static_cast<size_t>(Width) * Height, TSQ_INVALID_PHASE);
        for (int32_t r = 0; r < Height; ++r)
            for (int32_t c = 0; c < Width; ++c) {
                if (c == 25 || (c >= layout.GapFirst && c < layout.GapEnd)) continue;
                pixels[static_cast<size_t>(r) * Width + c] = static_cast<int32_t>(std::lround(20.0 * c - 7.0 * r + Scatter(r, c, 5.0)));
            }
        const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
        Refine::LabelledMap labelled(record);
        ASSERT_TRUE(labelled.Labelled());
        const Refine::RegionSamples& samples = labelled.Samples();
        ASSERT_EQ(samples.Regions().size(), 3u);  // left (the largest), middle, far strip
        const SampleGroups groups = GroupsOf(samples);
        const PistonSurfaceFitter fitter(samples, groups, SampleFrame::Around(samples.DataExtent()), LegendreBasis(1));
        std::vector<double> weights;
        for (const Refine::RegionSample& s : samples.Samples()) weights.push_back(s.Pixels);
        PistonSurface fit;
        ASSERT_TRUE(fitter.Fit(weights, fit));
        const Refine::BorderLevels levels = Refine::BorderLevelsOf(samples, groups, fit, weights, 0, 10.0);
        EXPECT_EQ(levels.Variances[0], 0.0) << layout.GapFirst;
        EXPECT_GT(levels.Variances[1], 0.0) << layout.GapFirst;
        EXPECT_EQ(levels.Variances[2], -1.0) << layout.GapFirst;
        EXPECT_EQ(levels.Pistons[2], fit.Pistons[2]) << layout.GapFirst;
    }
}

TEST(CheckParts, PixelNoiseRecoversAKnownDeviation) {
    constexpr int32_t Side = 200;
    constexpr double Deviation = 12.0;
    std::vector<int32_t> pixels(static_cast<size_t>(Side) * Side);
    uint64_t state = 12345;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Side; ++c) {
            const double normal = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
            pixels[static_cast<size_t>(r) * Side + c] =
                static_cast<int32_t>(std::lround(100000.0 + 37.0 * c - 11.0 * r + Deviation * normal));
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Side, Side);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    // Rounding to whole counts adds 1/12 of a count squared.
    EXPECT_NEAR(labelled.Pixels().Noise, std::sqrt(Deviation * Deviation + 1.0 / 12.0), 0.05 * Deviation);
}

// The median of the second differences exactly, wherever it falls among
// them: on a map three pixels wide each row gives one difference, and rows
// of 0, 0, d give d. The median's index (30 of 60) at the first and at the
// last of a value, among the small differences the noise counts by value,
// among the large ones it keeps, and across the two.
TEST(CheckParts, PixelNoiseTakesTheExactMedianDifference) {
    constexpr int32_t Width = 3, Height = 60;
    struct Case {
        int32_t Low, LowRows, High;
        double Median;
    };
    const Case cases[] = {
        {0, 30, -9, 9},           {0, 31, -9, 0},           {-7, 60, 0, 7},
        {2000, 30, 10000, 10000}, {2000, 31, 10000, 2000},  {4095, 30, 4096, 4096},
        {4095, 31, 4096, 4095},   {3000000, 30, 5000000, 5000000}, {3000000, 31, 5000000, 3000000},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> pixels(static_cast<size_t>(Width) * Height, 0);
        for (int32_t r = 0; r < Height; ++r) pixels[static_cast<size_t>(r) * Width + 2] = r < c.LowRows ? c.Low : c.High;
        const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
        Refine::LabelledMap labelled(record);
        ASSERT_TRUE(labelled.Labelled());
        EXPECT_EQ(labelled.Pixels().Noise, Refine::MadToDeviation * c.Median / std::sqrt(6.0))
            << c.Low << " in " << c.LowRows << " rows, then " << c.High;
    }
    // Large differences all distinct and out of order (row r holds
    // 4096 + 1013 * ((37 r + 11) mod 60), a permutation of the steps): the median
    // is the one at step 30, whatever order the rows give them in.
    std::vector<int32_t> pixels(static_cast<size_t>(Width) * Height, 0);
    for (int32_t r = 0; r < Height; ++r) pixels[static_cast<size_t>(r) * Width + 2] = 4096 + 1013 * ((37 * r + 11) % 60);
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    EXPECT_EQ(labelled.Pixels().Noise, Refine::MadToDeviation * (4096 + 1013 * 30) / std::sqrt(6.0));
}

// Flat regions of the given widths side by side, a column of no data
// between neighbours and region k at 1000 (k + 1), on a map `width`
// columns wide and 10 rows high.
struct RegionsInARow {
    static constexpr int32_t Height = 10;
    RegionsInARow(const std::vector<int32_t>& widths, int32_t width)
        : pixels(static_cast<size_t>(width) * Height, TSQ_INVALID_PHASE) {
        int32_t start = 0, k = 0;
        for (const int32_t across : widths) {
            for (int32_t r = 0; r < Height; ++r)
                for (int32_t c = start; c < start + across; ++c) pixels[static_cast<size_t>(r) * width + c] = 1000 * (k + 1);
            start += across + 1;
            ++k;
        }
        record = tsq::testkit::RecordOf(pixels, width, Height);
    }
    RegionsInARow(const RegionsInARow&) = delete;
    RegionsInARow& operator=(const RegionsInARow&) = delete;

    std::vector<int32_t> pixels;
    PhaseMapRecord record{};
};

// A fit given by hand over `count` regions: every piston and variance of
// the surface's 0, to be set by the test, and no second opinion yet.
Refine::RegionFit FitByHand(size_t count) {
    Refine::RegionFit fit;
    fit.Fitted = true;
    for (std::vector<double>* v : {&fit.Pistons, &fit.Variances, &fit.LocalPistons, &fit.BorderPistons, &fit.FinePistons})
        v->assign(count, 0.0);
    for (std::vector<double>* v : {&fit.LocalVariances, &fit.BorderVariances, &fit.FineVariances}) v->assign(count, -1.0);
    return fit;
}

// Estimates from a fit given by hand, on four regions of 400, 300, 300 and
// 70 pixels: the offsets are taken from the level the well-placed regions
// give (the mean of their fractions of a step by pixels, the reference's at
// 0, when two or more have a deviation of at most 0.2 step), every one but
// the reference's as unsure as that mean, less what a region of the level
// shares with it (twice its variance by its share of the level's pixels);
// the confidence is the normal
// law's mass within half a step of the reported whole step, and the states
// follow from it, from the level the sure regions agree on, and from
// whether the others dispute it.
TEST(CheckParts, EstimatesFollowTheirDeviationsAndTheRegionsLevel) {
    constexpr int32_t Width = 110, Step = 100;
    const RegionsInARow row({40, 30, 30, 7}, Width);
    Refine::LabelledMap labelled(row.record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionSamples& samples = labelled.Samples();
    ASSERT_EQ(samples.Regions().size(), 4u);
    ASSERT_EQ(samples.Regions()[3].Pixels, 70);

    auto confidence = [](double offset, double deviation) {
        const double f = offset - std::round(offset);
        return 0.5 * (std::erf((0.5 - f) / (std::sqrt(2.0) * deviation)) +
                      std::erf((0.5 + f) / (std::sqrt(2.0) * deviation)));
    };
    struct Case {
        const char* name;
        double offsets[4];     // from region 0, in steps
        double deviations[4];  // in steps
        double shift;          // the well-placed regions' mean fraction, in steps
        double unsure;         // its variance, in steps squared
        double level;          // the map's level, from region 0
        bool doubtful[4];
    };
    constexpr double W3 = 1070.0 * 1070.0, W2 = 1000.0 * 1000.0;  // pixels of the level's regions, squared
    const Case cases[] = {
        {"all near their levels", {0, 0.2, -0.96, 2.02}, {0, 0.1, 0.01, 0.05},
         (300 * 0.2 + 300 * 0.04 + 70 * 0.02) / 1070.0, (9e4 * 0.01 + 9e4 * 1e-4 + 4900 * 0.0025) / W3, 0,
         {false, false, false, false}},
        {"a common fraction is the reference's own error", {0, 0.2, 1.2, -0.8}, {0, 0.1, 0.1, 0.1},
         (300 * 0.2 + 300 * 0.2 + 70 * 0.2) / 1070.0, (9e4 * 0.01 + 9e4 * 0.01 + 4900 * 0.01) / W3, 0,
         {false, false, false, false}},
        {"too wide to be sure", {0, 0.2, 1.3, 0.0}, {0, 0.2, 0.15, 0.4}, (300 * 0.2 + 300 * 0.3) / 1000.0,
         (9e4 * 0.04 + 9e4 * 0.0225) / W2, 0, {false, true, true, true}},
        {"sure at 0.99 only, not enough to move", {0, -0.25, 1.25, 0.0}, {0, 0.01, 0.09, 0.01}, 0.0,
         (9e4 * 1e-4 + 9e4 * 0.0081 + 4900 * 1e-4) / W3, 0, {false, false, true, false}},
        {"one well-placed region alone gives no level", {0, 0.3, 1.3, 0.1}, {0, 0.1, 0.3, 0.3}, 0.0, 0.0, 0,
         {false, true, true, true}},
        {"two sure regions outweigh the largest", {0, 1.02, 0.98, 1.0}, {0, 0.02, 0.02, 0.02}, 0.0,
         (9e4 * 4e-4 + 9e4 * 4e-4 + 4900 * 4e-4) / W3, 1, {false, false, false, false}},
        {"a likely majority disputes the sure level", {0, 1.0, 1.3, 0.0}, {0, 0.01, 0.2, 0.01},
         300 * 0.3 / 1070.0, (9e4 * 1e-4 + 9e4 * 0.04 + 4900 * 1e-4) / W3, 0, {false, true, true, false}},
        {"a vote for another level needs a move's confidence", {0, 1.25, 0.75, 0.0}, {0, 0.09, 0.01, 0.5}, 0.0,
         (9e4 * 0.0081 + 9e4 * 1e-4) / W2, 0, {false, true, true, true}},
    };
    for (const Case& test : cases) {
        Refine::RegionFit fit = FitByHand(4);
        for (size_t k = 0; k < 4; ++k) {
            const double gap = samples.Regions()[k].Reference - samples.Regions()[0].Reference;
            fit.Pistons[k] = test.offsets[k] * Step - gap;
            fit.Variances[k] = test.deviations[k] * Step * test.deviations[k] * Step;
        }
        const std::vector<Refine::RegionEstimate> estimates = Refine::EstimateRegions(samples, fit, Step);
        // The pixels of the level's regions: the reference's and those of
        // the others placed to within 0.2 step.
        double levelPixels = 400.0;
        for (size_t k = 1; k < 4; ++k)
            if (test.deviations[k] <= 0.2) levelPixels += static_cast<double>(samples.Regions()[k].Pixels);
        for (size_t k = 0; k < 4; ++k) {
            const Refine::RegionEstimate& e = estimates[k];
            const double offset = test.offsets[k] - test.shift;
            const double own = test.deviations[k] * test.deviations[k];
            // A region of the level shares its own error with it.
            const double shared =
                test.deviations[k] <= 0.2 ? 2.0 * static_cast<double>(samples.Regions()[k].Pixels) / levelPixels * own : 0.0;
            const double deviation = std::sqrt(own + (k > 0 ? std::max(0.0, test.unsure - shared) : 0.0));
            EXPECT_NEAR(e.OffsetSteps, offset - test.level, 1e-9) << test.name << " " << k;
            EXPECT_NEAR(e.DeviationSteps, deviation, 1e-12) << test.name << " " << k;
            const double expected = deviation > 0.0 ? confidence(offset, deviation) : 1.0;
            EXPECT_NEAR(e.Confidence, expected, 1e-12) << test.name << " " << k;
            EXPECT_EQ(e.Doubtful, test.doubtful[k]) << test.name << " " << k;
            EXPECT_EQ(e.StepsOff(), test.doubtful[k] ? 0 : std::llround(offset - test.level))
                << test.name << " " << k;
        }
    }
}

// Ties of pixels go to the largest region's level, which the last region
// of each map is. Two regions of 200 pixels sure of the step above it, one
// of 400, neither outweigh it nor dispute its level, and are off by one
// step; two of 250 do outweigh its sure pixels, but not all of its level's,
// with a doubtful region of 100 pixels that can be at no other step.
TEST(CheckParts, RegionsThatOnlyMatchTheLargestOnesLevelDoNotMoveIt) {
    constexpr int32_t Step = 100;
    struct Case {
        std::vector<int32_t> widths;
        std::vector<double> offsets, deviations;  // in steps from the largest region
        std::vector<bool> doubtful;
    };
    const Case cases[] = {
        {{20, 20, 40}, {1.0, 1.0, 0.0}, {0.01, 0.01, 0.0}, {false, false, false}},
        {{25, 25, 10, 40}, {1.0, 1.0, 0.0, 0.0}, {0.01, 0.01, 0.3, 0.0}, {false, false, true, false}},
    };
    for (const Case& test : cases) {
        const size_t count = test.widths.size();
        int32_t width = 0;
        for (int32_t w : test.widths) width += w + 1;
        const RegionsInARow row(test.widths, width);
        Refine::LabelledMap labelled(row.record);
        ASSERT_TRUE(labelled.Labelled());
        const Refine::RegionSamples& samples = labelled.Samples();
        ASSERT_EQ(samples.Regions().size(), count);
        const Refine::RegionSummary& largest = samples.Regions()[count - 1];

        Refine::RegionFit fit = FitByHand(count);
        for (size_t k = 0; k < count; ++k) {
            fit.Pistons[k] = test.offsets[k] * Step - (samples.Regions()[k].Reference - largest.Reference);
            fit.Variances[k] = test.deviations[k] * Step * test.deviations[k] * Step;
        }
        const std::vector<Refine::RegionEstimate> estimates = Refine::EstimateRegions(samples, fit, Step);
        for (size_t k = 0; k < count; ++k) {
            EXPECT_NEAR(estimates[k].OffsetSteps, test.offsets[k], 1e-9) << count << " " << k;
            EXPECT_EQ(estimates[k].Doubtful, test.doubtful[k]) << count << " " << k;
            EXPECT_EQ(estimates[k].StepsOff(), test.doubtful[k] ? 0 : std::llround(test.offsets[k])) << count << " " << k;
        }
    }
}

// A region's second opinions, from its own neighbourhood or from across its
// borders, on four regions of 310, 300, 300 and 300 pixels: of estimates
// that agree on the whole step, or differ within their deviations, the most
// precise is taken, its deviation raised towards their distance beyond
// theirs (to at most 0.05 step); estimates farther apart leave the region
// doubtful (the pixels' estimate from across the borders disputes only a
// surface that places the region no better than to a tenth of a step); a
// region unsure of its step counts against a level at every step its
// estimates give, and at every one within one and a half deviations; a
// doubtful region at the largest region's level holds that level against
// sure regions that do not outweigh every region sitting there; a level
// held by fewer pixels of regions that can be nowhere else than another
// level holds in all its regions is disputed; and a region a whole step off is sure of it from 0.99 where
// every estimate rounds to that step, or a vaguer one reaches it within one
// and a half of its deviations, from 0.999 where one does not.
// Offsets are taken from the level the well-placed regions give, as in the
// test above.
TEST(CheckParts, EstimatesWeighTheirSecondOpinions) {
    constexpr int32_t Width = 130, Step = 100;
    const RegionsInARow row({31, 30, 30, 30}, Width);
    Refine::LabelledMap labelled(row.record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionSamples& samples = labelled.Samples();
    ASSERT_EQ(samples.Regions().size(), 4u);

    constexpr double None = -1.0;
    struct Opinion {
        double offset, deviation;  // in steps from region 0; a deviation of None: no such estimate
    };
    struct Case {
        const char* name;
        Opinion global[4], local[4], border[4], fine[4];
        double offset[4], deviation[4];  // the chosen estimates, from region 0
        double floor[4];                 // what the others' distance leaves of its error
        double shift, unsure;            // the well-placed regions' mean fraction and its variance
        bool inLevel[4];                 // the well-placed regions
        double levelPixels;              // theirs and the reference's
        bool doubtful[4];
    };
    constexpr double W3 = 1210.0 * 1210.0, W2 = 910.0 * 910.0;  // pixels of the level's regions, squared
    const Opinion n{0, None};
    // Under a surface unsure of itself (0.15 step), its estimate and the
    // pixels' one across the borders (0.2 and 0.03 step, deviations 0.15 and
    // 0.02) pooled by inverse variance; the pooled deviation stays the more
    // precise one's.
    const double Pooled = (0.2 / 0.0225 + 0.03 / 0.0004) / (1 / 0.0225 + 1 / 0.0004);
    const Case cases[] = {
        {"the border's more precise estimate is taken",
         {{0, 0}, {0.3, 0.09}, {1.1, 0.01}, {0.1, 0.09}},
         {n, n, n, {0.05, 0.2}},
         {n, {0.04, 0.02}, {1.2, 0.05}, {0.02, 0.01}},
         {n, n, n, n},
         {0, 0.04, 1.1, 0.02},
         {0, 0.02, 0.01, 0.01},
         {0, 0.05, 0.05, 0}, 300 * (0.04 + 0.1 + 0.02) / 1210.0, 9e4 * (0.0025 + 0.0025 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        {"a border that disagrees leaves the region doubtful",
         {{0, 0}, {0.3, 0.1}, {1.02, 0.01}, {0.0, 0.01}},
         {n, n, n, {0.9, 0.2}},
         {n, {0.8, 0.02}, n, n},
         {n, n, n, n},
         {0, 0.8, 1.02, 0.0},
         {0, 0.02, 0.01, 0.01},
         {0, 0.05, 0, 0.05}, 0.0, 0.0,
         {false, false, true, false}, 910.0,
         {false, true, true, true}},
        {"the samples' tiles do not dispute a surface sure of itself",
         {{0, 0}, {0.1, 0.05}, {1.0, 0.01}, {0.0, 0.01}},
         {n, n, n, n},
         {n, {0.8, 0.1}, n, n},
         {n, n, n, n},
         {0, 0.1, 1.0, 0.0},
         {0, 0.05, 0.01, 0.01},
         {0, 0.05, 0, 0}, 300 * 0.1 / 1210.0, 9e4 * (0.0025 + 1e-4 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        {"a vague estimate across a half step is no evidence against a precise one",
         {{0, 0}, {0.6, 0.3}, {1.02, 0.01}, {0.0, 0.01}},
         {n, n, n, {0.45, 0.2}},
         {n, {0.05, 0.02}, n, n},
         {n, n, n, n},
         {0, 0.05, 1.02, 0.0},
         {0, 0.02, 0.01, 0.01},
         {0, 0.05, 0, 0.05}, 300 * (0.05 + 0.02) / 1210.0, 9e4 * (0.0025 + 1e-4 + 0.0025) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        {"two vaguer estimates either side of a precise one do not split it",
         {{0, 0}, {1.02, 0.05}, {1.0, 0.01}, {0.0, 0.01}},
         {n, {0.45, 0.2}, n, n},
         {n, {1.55, 0.2}, n, n},
         {n, n, n, n},
         {0, 1.02, 1.0, 0.0},
         {0, 0.05, 0.01, 0.01},
         {0, 0.05, 0, 0}, 300 * 0.02 / 1210.0, 9e4 * (0.0025 + 1e-4 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        {"a doubtful region holds the largest's level, which the others then dispute",
         {{0, 0}, {1.0, 0.01}, {1.0, 0.01}, {0.1, 0.1}},
         {n, n, n, n},
         {n, n, n, {0.7, 0.1}},
         {n, n, n, n},
         {0, 1.0, 1.0, 0.1},
         {0, 0.01, 0.01, 0.1},
         {0, 0, 0, 0.05}, 0.0, 9e4 * (1e-4 + 1e-4) / W2,
         {false, true, true, false}, 910.0,
         {false, true, true, true}},
        {"the pixels' estimate confirms, and disputes only a surface unsure of itself",
         {{0, 0}, {0.2, 0.15}, {0.8, 0.05}, {0.0, 0.2}},
         {n, n, n, n},
         {n, n, n, n},
         {n, {0.03, 0.02}, {0.02, 0.01}, {0.9, 0.03}},
         {0, Pooled, 0.8, 0.9},
         {0, 0.02, 0.05, 0.03},
         {0, 0.05, 0, 0.05}, 300 * (Pooled - 0.2) / 910.0, 9e4 * (0.0025 + 0.0025) / W2,
         {false, true, true, false}, 910.0,
         {false, false, false, true}},
        {"the pixels' estimate confirms only an estimate it agrees with",
         {{0, 0}, {0.06, 0.03}, {1.0, 0.01}, {0.0, 0.01}},
         {n, n, n, n},
         {n, {0.16, 0.03}, n, n},
         {n, {0.46, 0.026}, n, n},
         {0, 0.06, 1.0, 0.0},
         {0, 0.03, 0.01, 0.01},
         {0, 0.05, 0, 0}, 300 * 0.06 / 1210.0, 9e4 * (0.0025 + 1e-4 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        // The three at 0 pooled: 0.0783 by inverse variance, a deviation of
        // 0.0760 widened by their chi-square over two degrees of freedom
        // (1.24) to 0.0847; the one at 1 is not pooled.
        {"under a surface unsure of itself, the estimates that agree are pooled",
         {{0, 0}, {0.25, 0.15}, {1.0, 0.01}, {0.0, 0.01}},
         {n, {1.1, 0.5}, n, n},
         {n, {-0.05, 0.12}, n, n},
         {n, {0.1, 0.13}, n, n},
         {0, 0.0783312755247412, 1.0, 0.0},
         {0, 0.08466825882340888, 0.01, 0.01},
         {0, 0.05, 0, 0}, 300 * 0.0783312755247412 / 1210.0, 9e4 * (0.08466825882340888 * 0.08466825882340888 + 2e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        {"a region unsure of its step counts at every step its estimates give",
         {{0, 0}, {0.3, 0.2}, {1.0, 0.01}, {0.4, 0.3}},
         {n, n, n, n},
         {n, n, n, {0.9, 0.3}},
         {n, n, n, n},
         {0, 0.3, 1.0, 0.4},
         {0, 0.2, 0.01, 0.3},
         {0, 0, 0, 0}, 300 * 0.3 / 910.0, 9e4 * (0.04 + 1e-4) / W2,
         {false, true, true, false}, 910.0,
         {false, true, true, true}},
        {"a vague region counts at every step within its deviation",
         {{0, 0}, {-1.0, 0.01}, {-1.8, 0.45}, {0.3, 0.3}},
         {n, n, n, n},
         {n, n, n, n},
         {n, n, n, n},
         {0, -1.0, -1.8, 0.3},
         {0, 0.01, 0.45, 0.3},
         {0, 0, 0, 0}, 0.0, 0.0,
         {false, true, false, false}, 610.0,
         {false, true, true, true}},
        // 0.25 step from its whole step at a deviation of 0.09, the chance
        // of the right step is 0.997: enough for a move the border agrees
        // with, not for one it does not.
        {"estimates that all round alike move a region from the trust's confidence",
         {{0, 0}, {-0.25, 0.01}, {1.25, 0.09}, {0.0, 0.01}},
         {n, n, n, n},
         {n, n, {1.1, 0.2}, n},
         {n, n, n, n},
         {0, -0.25, 1.25, 0.0},
         {0, 0.01, 0.09, 0.01},
         {0, 0, 0, 0}, 0.0, 9e4 * (1e-4 + 0.0081 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        {"an estimate at another step leaves the move to the higher confidence",
         {{0, 0}, {-0.25, 0.01}, {1.25, 0.09}, {0.0, 0.01}},
         {n, n, n, n},
         {n, n, {0.45, 0.3}, n},
         {n, n, n, n},
         {0, -0.25, 1.25, 0.0},
         {0, 0.01, 0.09, 0.01},
         {0, 0, 0.05, 0}, 0.0, 9e4 * (1e-4 + 0.0081 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, true, false}},
        // An estimate at 0.45 step as vague as 0.4 reaches 1 within one and
        // a half of its deviations: it abstains, and the two others agree.
        {"a vague estimate that holds the chosen step possible abstains",
         {{0, 0}, {-0.25, 0.01}, {1.25, 0.09}, {0.0, 0.01}},
         {n, n, n, n},
         {n, n, {1.1, 0.2}, n},
         {n, n, {0.45, 0.4}, n},
         {0, -0.25, 1.25, 0.0},
         {0, 0.01, 0.09, 0.01},
         {0, 0, 0, 0}, 0.0, 9e4 * (1e-4 + 0.0081 + 1e-4) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, false}},
        // -0.25 step at a deviation of 0.21 reaches -1 only beyond one
        // deviation: counted there, the region disputes the largest one's
        // level, and the sure region at -1 is not moved away from it.
        {"a vague region counts at every step within one and a half deviations",
         {{0, 0}, {-1.0, 0.01}, {-0.25, 0.21}, {0.3, 0.3}},
         {n, n, n, n},
         {n, n, n, n},
         {n, n, n, n},
         {0, -1.0, -0.25, 0.3},
         {0, 0.01, 0.21, 0.3},
         {0, 0, 0, 0}, 0.0, 0.0,
         {false, true, false, false}, 610.0,
         {false, true, true, true}},
        // The level's own doubt widens the reach too: -0.185 step at 0.21
        // reaches -1 within 1.5 deviations only with the level's variance
        // added to its own. The vague border of region 1 keeps that region
        // from holding the largest one's level.
        {"the level's doubt widens the steps a vague region counts at",
         {{0, 0}, {0.0, 0.2}, {-1.0, 0.01}, {-0.185, 0.21}},
         {n, n, n, n},
         {n, {0.6, 0.3}, n, n},
         {n, n, n, n},
         {0, 0.0, -1.0, -0.185},
         {0, 0.2, 0.01, 0.21},
         {0, 0.05, 0, 0}, 0.0, 9e4 * (0.04 + 1e-4) / W2,
         {false, true, true, false}, 910.0,
         {false, true, true, true}},
        // 0.25 step less the level's 0.062 at a deviation of 0.15: sure of
        // its step at 0.982 only, but nowhere else within its reach.
        {"a doubtful region whose every estimate rounds to the level holds it",
         {{0, 0}, {1.0, 0.01}, {1.0, 0.01}, {0.25, 0.15}},
         {n, n, n, n},
         {n, n, n, n},
         {n, n, n, n},
         {0, 1.0, 1.0, 0.25},
         {0, 0.01, 0.01, 0.15},
         {0, 0, 0, 0}, 300 * 0.25 / 1210.0, 9e4 * (1e-4 + 1e-4 + 0.0225) / W3,
         {false, true, true, true}, 1210.0,
         {false, false, false, true}},
        {"a level is held only by more pixels that can be nowhere else than another level may hold",
         {{0, 0}, {1.0, 0.01}, {1.3, 0.2}, {0.0, 0.3}},
         {n, n, n, n},
         {n, n, n, n},
         {n, n, n, n},
         {0, 1.0, 1.3, 0.0},
         {0, 0.01, 0.2, 0.3},
         {0, 0, 0, 0}, 300 * 0.3 / 910.0, 9e4 * (1e-4 + 0.04) / W2,
         {false, true, true, false}, 910.0,
         {false, true, true, true}},
    };
    // Split: an estimate at another whole step than the chosen one, farther
    // from it than three of their deviations together; those from across
    // the borders only under a surface unsure of itself.
    auto split = [](const Case& test, size_t k) {
        const Opinion& g = test.global[k];
        const bool unsure = g.deviation >= 0.1;
        const Opinion* all[4] = {&g, &test.local[k], unsure ? &test.border[k] : &g, unsure ? &test.fine[k] : &g};
        for (const Opinion* o : all)
            if (o->deviation != None && std::round(o->offset) != std::round(test.offset[k]) &&
                std::fabs(o->offset - test.offset[k]) > 3.0 * std::hypot(o->deviation, test.deviation[k]))
                return true;
        return false;
    };
    for (const Case& test : cases) {
        Refine::RegionFit fit = FitByHand(4);
        for (size_t k = 0; k < 4; ++k) {
            const double gap = samples.Regions()[k].Reference - samples.Regions()[0].Reference;
            auto set = [&](const Opinion& o, double& piston, double& variance) {
                piston = o.offset * Step - gap;
                variance = o.deviation == None ? -1.0 : o.deviation * Step * o.deviation * Step;
            };
            set(test.global[k], fit.Pistons[k], fit.Variances[k]);
            set(test.local[k], fit.LocalPistons[k], fit.LocalVariances[k]);
            set(test.border[k], fit.BorderPistons[k], fit.BorderVariances[k]);
            set(test.fine[k], fit.FinePistons[k], fit.FineVariances[k]);
        }
        const std::vector<Refine::RegionEstimate> estimates = Refine::EstimateRegions(samples, fit, Step);
        for (size_t k = 0; k < 4; ++k) {
            const Refine::RegionEstimate& e = estimates[k];
            const double chosen = std::max(test.deviation[k], test.floor[k]);
            const double shared = test.inLevel[k] ? 2.0 * 300.0 / test.levelPixels * chosen * chosen : 0.0;
            const double own = test.deviation[k] * test.deviation[k] + (k > 0 ? std::max(0.0, test.unsure - shared) : 0.0);
            EXPECT_NEAR(e.OffsetSteps, test.offset[k] - test.shift, 1e-9) << test.name << " " << k;
            EXPECT_NEAR(e.DeviationSteps, std::sqrt(std::max(own, test.floor[k] * test.floor[k])), 1e-12)
                << test.name << " " << k;
            EXPECT_EQ(e.Doubtful, test.doubtful[k]) << test.name << " " << k;
            // Two estimates a whole step apart: neither can be sure.
            if (split(test, k)) {
                EXPECT_LE(e.Confidence, 0.5) << test.name << " " << k;
            }
        }
    }
}

// The pixels' estimates from across the borders all off the surface's by
// one common amount, 0.6 step, on four regions of 310, 300, 300 and 300
// pixels: under a surface that places them to 0.12 step, that amount is the
// reference's own error in its tiles, and taken out of them every region is
// placed where the surface puts it. Scattered about their mean (0.6, 1.3 and
// 0.58 step off) they are not one error, nor under a surface of 0.25 step:
// the pixels' estimates are taken as they stand, doubting the regions in the
// first map, and putting the reference a step off in the second. A region
// with no pixels' estimate takes no part in the common amount, and the
// surface's bound is on the middle of the regions' deviations (0.12, 0.3 and
// 0.12: 0.12), not on the middle region's.
TEST(CheckParts, TheReferencesOwnTileErrorIsTakenOutOfThePixelsEstimates) {
    constexpr int32_t Width = 130, Step = 100;
    const RegionsInARow row({31, 30, 30, 30}, Width);
    Refine::LabelledMap labelled(row.record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionSamples& samples = labelled.Samples();
    ASSERT_EQ(samples.Regions().size(), 4u);

    struct Case {
        const char* name;
        double surfaceDeviation;  // in steps, every region's but the reference's
        double fine[4];           // the pixels' estimates, in steps from region 0 (deviation 0.05)
        bool doubtful[4];
        int64_t stepsOff[4];  // of the regions not doubtful
        int32_t without = -1;  // a region with no pixels' estimate, its piston left far off
        double secondDeviation = -1.0;  // region 2's surface deviation, where it differs
    };
    const double surface[4] = {0.0, 0.05, 1.0, 0.0};
    const Case cases[] = {
        {"one common amount", 0.12, {0, 0.65, 1.62, 0.58}, {false, false, false, false}, {0, 0, 1, 0}},
        {"one common amount, a region without", 0.12, {0, 0.65, 1.62, 5.0}, {false, false, false, false}, {0, 0, 1, 0}, 3},
        {"one common amount, the middle region's surface vaguer", 0.12, {0, 0.65, 1.62, 0.58},
         {false, false, false, false}, {0, 0, 1, 0}, -1, 0.3},
        {"scattered about their mean", 0.12, {0, 0.65, 2.3, 0.58}, {false, true, true, true}, {0, 0, 0, 0}},
        {"under a vague surface", 0.25, {0, 0.65, 1.62, 0.58}, {false, false, false, false}, {-1, 0, 1, 0}},
    };
    for (const Case& test : cases) {
        Refine::RegionFit fit = FitByHand(4);
        for (size_t k = 0; k < 4; ++k) {
            const double gap = samples.Regions()[k].Reference - samples.Regions()[0].Reference;
            const double deviation =
                k == 0 ? 0.0 : (k == 2 && test.secondDeviation >= 0.0 ? test.secondDeviation : test.surfaceDeviation) * Step;
            fit.Pistons[k] = surface[k] * Step - gap;
            fit.Variances[k] = deviation * deviation;
            fit.FinePistons[k] = test.fine[k] * Step - gap;
            fit.FineVariances[k] = k == 0 ? 0.0 : static_cast<int32_t>(k) == test.without ? -1.0 : 0.05 * Step * 0.05 * Step;
        }
        const std::vector<Refine::RegionEstimate> estimates = Refine::EstimateRegions(samples, fit, Step);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(estimates[k].Doubtful, test.doubtful[k]) << test.name << " " << k;
            if (!test.doubtful[k]) {
                EXPECT_EQ(estimates[k].StepsOff(), test.stepsOff[k]) << test.name << " " << k;
            }
        }
    }
}

// Without a surface, only the largest region is placed: at 0 and sure of
// it, since every offset is measured from it; the others are doubtful, with
// no offset. A map without data has no reference at all.
TEST(CheckParts, WithoutASurfaceOnlyTheReferenceIsPlaced) {
    constexpr int32_t Width = 40, Height = 6;
    std::vector<int32_t> pixels(static_cast<size_t>(Width) * Height, TSQ_INVALID_PHASE);
    const PhaseMapRecord empty = tsq::testkit::RecordOf(pixels, Width, Height);
    Refine::LabelledMap nothing(empty);
    ASSERT_TRUE(nothing.Labelled());
    EXPECT_EQ(Refine::ReferenceRegion(nothing.Samples()), -1);
    // Two strips, the wider one the reference.
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c)
            if (c != 25) pixels[static_cast<size_t>(r) * Width + c] = c < 25 ? 500 : 2700;
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const int32_t reference = Refine::ReferenceRegion(labelled.Samples());
    ASSERT_GE(reference, 0);
    EXPECT_EQ(labelled.Samples().Regions()[static_cast<size_t>(reference)].Pixels, 25 * Height);
    const Refine::RegionFit unfitted;
    const std::vector<Refine::RegionEstimate> estimates = Refine::EstimateRegions(labelled.Samples(), unfitted, 1000.0);
    ASSERT_EQ(estimates.size(), 2u);
    for (size_t k = 0; k < estimates.size(); ++k) {
        const Refine::RegionEstimate& e = estimates[k];
        if (static_cast<int32_t>(k) == reference) {
            EXPECT_EQ(e.OffsetSteps, 0.0);
            EXPECT_EQ(e.DeviationSteps, 0.0);
            EXPECT_EQ(e.Confidence, 1.0);
            EXPECT_FALSE(e.Doubtful);
        } else {
            EXPECT_TRUE(std::isnan(e.OffsetSteps));
            EXPECT_EQ(e.Confidence, 0.0);
            EXPECT_TRUE(e.Doubtful);
        }
    }
}

// On a map large enough for tiles across its vanes, the fit carries both
// estimates from across the borders for every region, the pixels' one
// too, and they place each region where the surface does.
// Four sectors of a smooth surface on a 200 px map, split by a vane along
// row 107 and one along column 93 (off the tiles' edges, so that tiles
// straddle them), the lower right sector a step of 1000 high; `lift` gives
// the pixels to leave out (NaN) or to raise by more.
template <typename Lift>
std::vector<int32_t> FourSectors(Lift lift) {
    std::vector<int32_t> map(static_cast<size_t>(SectorsSize) * SectorsSize, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < SectorsSize; ++r)
        for (int32_t c = 0; c < SectorsSize; ++c) {
            const double more = lift(r, c);
            if (std::abs(r - 107) < 2 || std::abs(c - 93) < 2 || std::isnan(more)) continue;
            const double x = (c - 100.0) / 100.0, y = (r - 100.0) / 100.0;
            map[static_cast<size_t>(r) * SectorsSize + c] = static_cast<int32_t>(std::lround(
                3000.0 * x * x - 2000.0 * x * y + 1500.0 * y + Scatter(r, c, 20.0) + (r > 107 && c > 93 ? 1000 : 0) + more));
        }
    return map;
}

TEST(CheckParts, TheFitCarriesTheEstimatesFromAcrossTheBorders) {
    std::vector<int32_t> sectors = FourSectors([](int32_t, int32_t) { return 0.0; });
    const PhaseMapRecord record = tsq::testkit::RecordOf(sectors, SectorsSize, SectorsSize);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), 1000.0);
    ASSERT_TRUE(fit.Fitted);
    ASSERT_EQ(fit.Pistons.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_GE(fit.BorderVariances[k], 0.0) << k;
        EXPECT_GE(fit.FineVariances[k], 0.0) << k;
        EXPECT_NEAR(fit.BorderPistons[k], fit.Pistons[k], 100.0) << k;
        EXPECT_NEAR(fit.FinePistons[k], fit.Pistons[k], 100.0) << k;
    }
}

// Terms of degree 8 that the surface follows but a fit of degree 6 cannot
// trade against the sectors' pistons, and leave the leftovers as they were:
// only the move of that lower fit's offsets shows them in the deviations.
TEST(CheckParts, TheLowerDegreesMoveWidensTheDeviations) {
    std::vector<int32_t> sectors = FourSectors([](int32_t r, int32_t c) {
        const double x = (c - 100.0) / 100.0, y = (r - 100.0) / 100.0;
        return 4000.0 * x * x * x * x * y * y * y * y + 3000.0 * x * x * x * x * x * x * x * y;
    });
    const PhaseMapRecord record = tsq::testkit::RecordOf(sectors, SectorsSize, SectorsSize);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), 1000.0);
    ASSERT_TRUE(fit.Fitted);
    // As measured: 21.6 and 21.2 units for two of the sectors; the
    // leftovers and the fit of degree 10 alone give 0.76 at most.
    double widest = 0.0;
    for (double variance : fit.Variances) widest = std::max(widest, std::sqrt(std::max(variance, 0.0)));
    EXPECT_GT(widest, 10.0);
}

// The tilted, twisted surface with a little scatter of the maps of 200 px
// below, before their regions are lifted.
double TiltedSurface(int32_t r, int32_t c) {
    const double x = (c - 100.0) / 100.0, y = (r - 100.0) / 100.0;
    return 1500.0 * x - 800.0 * y + 600.0 * x * y + Scatter(r, c, 20.0);
}

// A vane as wide as most of a tile and centred on the tiles' edge leaves no
// tile of the grid holding both sides; the grid half a tile off holds both
// in every tile along it, and places the other side from there: with the
// samples' tiles (20 px) as with the pixels' (10 px), both with an edge at
// column 100, and at column 80, where the side left unplaced is the first
// region of the map.
TEST(CheckParts, AVaneOnTheTilesEdgeIsCrossedByTheStaggeredTiles) {
    constexpr int32_t Size = 200;
    for (const int32_t edge : {100, 80}) {
        std::vector<int32_t> halves(static_cast<size_t>(Size) * Size, TSQ_INVALID_PHASE);
        for (int32_t r = 0; r < Size; ++r)
            for (int32_t c = 0; c < Size; ++c) {
                if (c >= edge - 3 && c <= edge + 2) continue;
                halves[static_cast<size_t>(r) * Size + c] =
                    static_cast<int32_t>(std::lround(TiltedSurface(r, c) + (c > edge + 2 ? 1000 : 0)));
            }
        const PhaseMapRecord record = tsq::testkit::RecordOf(halves, Size, Size);
        Refine::LabelledMap labelled(record);
        ASSERT_TRUE(labelled.Labelled());
        ASSERT_EQ(labelled.Samples().Regions().size(), 2u);
        const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), 1000.0);
        ASSERT_TRUE(fit.Fitted);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_GE(fit.BorderVariances[k], 0.0) << edge << " " << k;
            EXPECT_NEAR(fit.BorderPistons[k], fit.Pistons[k], 50.0) << edge << " " << k;
            EXPECT_GE(fit.FineVariances[k], 0.0) << edge << " " << k;
            EXPECT_NEAR(fit.FinePistons[k], fit.Pistons[k], 50.0) << edge << " " << k;
        }
        if (edge != 100) continue;
        // As measured: the second grid's tiles reach the data's far edges too.
        EXPECT_NEAR(fit.FinePistons[1], -831.70115908443438, 1e-9 * 831.7);
        EXPECT_NEAR(fit.FineVariances[1], 41.988808386592538, 1e-9 * 41.99);
    }
}

// The second grid is laid only for a large region the first leaves
// unplaced: a corner of 37 by 37 px cut off by bands of no data centred on
// the tiles' edges stays unplaced while the vane between the two large
// regions lies across the tiles.
TEST(CheckParts, ASmallRegionAloneGetsNoStaggeredTiles) {
    constexpr int32_t Size = 200;
    std::vector<int32_t> map(static_cast<size_t>(Size) * Size, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Size; ++r)
        for (int32_t c = 0; c < Size; ++c) {
            const bool vane = c >= 84 && c <= 86;
            const bool corner = r < 37 && c >= 163;
            const bool band = (c >= 157 && c <= 162 && r <= 42) || (r >= 37 && r <= 42 && c >= 157);
            if (vane || band) continue;
            map[static_cast<size_t>(r) * Size + c] = static_cast<int32_t>(
                std::lround(TiltedSurface(r, c) + (c > 86 ? 1000 : 0) + (corner ? 3000 : 0)));
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(map, Size, Size);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const std::vector<Refine::RegionSummary>& regions = labelled.Samples().Regions();
    ASSERT_EQ(regions.size(), 3u);
    const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), 1000.0);
    ASSERT_TRUE(fit.Fitted);
    for (size_t k = 0; k < regions.size(); ++k) {
        const bool small = regions[k].Pixels == 37 * 37;
        EXPECT_EQ(fit.BorderVariances[k] >= 0.0, !small) << k;
        EXPECT_EQ(fit.FineVariances[k] >= 0.0, !small) << k;
    }
}

// The second grid fills in only what the first leaves unplaced: the upper
// left quarter, fenced by bands of no data on the tiles' edges, gets its
// estimates from it, while the lower left one, whose vane runs across the
// first grid's tiles, keeps the first grid's own (the second grid places it
// too, at other figures).
TEST(CheckParts, TheStaggeredTilesLeaveWhatTheFirstPlacedAlone) {
    constexpr int32_t Size = 200;
    std::vector<int32_t> map(static_cast<size_t>(Size) * Size, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Size; ++r)
        for (int32_t c = 0; c < Size; ++c) {
            const bool upper = r < 97, lower = r > 102;
            const bool vane = (r >= 97 && r <= 102 && c < 103) || (upper && c >= 97 && c <= 102) ||
                              (lower && c >= 92 && c <= 94);
            if (vane) continue;
            const double lift = upper && c < 97 ? 2000.0 : (lower && c < 92 ? 1000.0 : 0.0);
            map[static_cast<size_t>(r) * Size + c] = static_cast<int32_t>(std::lround(TiltedSurface(r, c) + lift));
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(map, Size, Size);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    ASSERT_EQ(labelled.Samples().Regions().size(), 3u);
    const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), 1000.0);
    ASSERT_TRUE(fit.Fitted);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_GE(fit.FineVariances[k], 0.0) << k;
        EXPECT_NEAR(fit.FinePistons[k], fit.Pistons[k], 50.0) << k;
        // The lower left quarter (92 by 97 px) as the first grid placed it:
        // the second grid's tiles, which meet its vane less squarely, put
        // it 15 units off with a variance of 141.
        if (labelled.Samples().Regions()[k].Pixels != 92 * 97) continue;
        EXPECT_NEAR(fit.FinePistons[k], fit.Pistons[k], 5.0);
        EXPECT_LT(fit.FineVariances[k], 20.0);
    }
}

// The estimate from the pixels across the borders, for a surface and
// pistons given by hand, held to the figures it gave when it was made:
// points of three pixels across (tiles of 37 px), so that runs of a region
// cross the points' edges and the vanes cross the points, and every sum
// shows in these digits.
TEST(CheckParts, FineBorderLevelsStayAsMeasured) {
    constexpr int32_t Size = 200;
    std::vector<int32_t> sectors(static_cast<size_t>(Size) * Size, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Size; ++r)
        for (int32_t c = 0; c < Size; ++c) {
            if (std::abs(r - 107) < 2 || std::abs(c - 93) < 3) continue;
            const double x = (c - 100.0) / 100.0, y = (r - 100.0) / 100.0;
            sectors[static_cast<size_t>(r) * Size + c] = static_cast<int32_t>(std::lround(
                3000.0 * x * x - 2000.0 * x * y + 1500.0 * y + 400.0 * std::sin(9.0 * x + 4.0 * y) +
                Scatter(r, c, 20.0) + (r > 107 && c > 93 ? 1000 : 0)));
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(sectors, Size, Size);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const Refine::RegionSamples& samples = labelled.Samples();
    ASSERT_EQ(samples.Regions().size(), 4u);
    const Refine::FittedSurface surface{SampleFrame::Around(samples.DataExtent()), LegendreBasis(2),
                                        {0.0, 1500.0, 1000.0, -2000.0, 0.0}};
    const std::vector<double> pistons = {10.0, -20.0, 30.0, 1040.0};
    const Refine::BorderLevels levels =
        Refine::FineBorderLevelsOf(samples, labelled.Pixels(), surface, pistons, 0, 37.0);
    const Refine::BorderLevels staggered =
        Refine::FineBorderLevelsOf(samples, labelled.Pixels(), surface, pistons, 0, 37.0, 0.5);
    const double measured[4][2] = {{10.0, 0.0},
                                   {474.03187919977313, 1823.3317603963321},
                                   {-3732.0152702431014, 798.49138917715345},
                                   {-860.47166436480734, 3040.4990180377217}};
    // Half a tile up and left, the tiles tie region 2 alone to the reference.
    const double staggeredMeasured[4][2] = {
        {10.0, 0.0}, {-20.0, -1.0}, {-3726.3431455340847, 6192.7794925004928}, {1040.0, -1.0}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(levels.Pistons[k], measured[k][0], 1e-9 * std::fabs(measured[k][0])) << k;
        EXPECT_NEAR(levels.Variances[k], measured[k][1], 1e-9 * measured[k][1]) << k;
        EXPECT_NEAR(staggered.Pistons[k], staggeredMeasured[k][0], 1e-9 * std::fabs(staggeredMeasured[k][0])) << k;
        EXPECT_NEAR(staggered.Variances[k], staggeredMeasured[k][1], 1e-9 * std::fabs(staggeredMeasured[k][1])) << k;
    }
}

// The pixels around a small region are scanned for a level of their own
// only where the surface leaves the region unsure: a speck a whole step off
// but well placed gets none, a speck 0.3 step off gets one.
TEST(CheckParts, TheLocalLevelIsSoughtOnlyWhereTheSurfaceIsUnsure) {
    constexpr double Step = 1000.0;
    struct Speck {
        int32_t row, column;
        double lift;  // in map units
    };
    // Both in the upper sectors, each 10 px square inside a ring of no data.
    const Speck specks[2] = {{20, 20, Step}, {20, 150, 0.3 * Step}};
    std::vector<int32_t> map = FourSectors([&specks](int32_t r, int32_t c) {
        for (const Speck& s : specks) {
            const bool inside = r >= s.row && r < s.row + 10 && c >= s.column && c < s.column + 10;
            const bool around = r >= s.row - 1 && r <= s.row + 10 && c >= s.column - 1 && c <= s.column + 10;
            if (inside) return s.lift;
            if (around) return std::nan("");
        }
        return 0.0;
    });
    const PhaseMapRecord record = tsq::testkit::RecordOf(map, SectorsSize, SectorsSize);
    Refine::LabelledMap labelled(record);
    ASSERT_TRUE(labelled.Labelled());
    const std::vector<Refine::RegionSummary>& regions = labelled.Samples().Regions();
    ASSERT_EQ(regions.size(), 6u);
    const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), Step);
    ASSERT_TRUE(fit.Fitted);
    for (size_t k = 0; k < regions.size(); ++k) {
        if (regions[k].Pixels != 100) {
            EXPECT_LT(fit.LocalVariances[k], 0.0) << k;
            continue;
        }
        const bool wellPlaced = regions[k].LeftColumn == specks[0].column;
        if (wellPlaced) {
            EXPECT_LT(fit.LocalVariances[k], 0.0) << k;
        } else {
            // As measured: the level around the speck, and its variance with
            // the reference's own share of the pixel noise added.
            EXPECT_NEAR(fit.LocalPistons[k], 622.56069873126444, 1e-6) << k;
            EXPECT_NEAR(fit.LocalVariances[k], 138.4122810331576, 1e-7) << k;
        }
    }
}

// The whole fit on two maps, held to the figures it gave when the check's
// deviations were last measured against the benchmark: every term of the
// variance (the cells' spread, the smooth leftovers, the move under another
// degree, the robust weights) shows in these digits, so a change to any of
// them is a change of the check's results and must be made on purpose.
TEST(CheckParts, TheFitsFiguresStayAsMeasured) {
    SmallMap small;
    std::vector<int32_t> sectors(static_cast<size_t>(60) * 60, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < 60; ++r)
        for (int32_t c = 0; c < 60; ++c) {
            if (r == 29 || c == 30) continue;
            const double x = (c - 30.0) / 30.0, y = (r - 29.0) / 30.0;
            sectors[static_cast<size_t>(r) * 60 + c] = static_cast<int32_t>(std::lround(
                4000.0 * x * x * x - 2500.0 * y * y * x + 1500.0 * y + Scatter(r, c, 30.0) + (r > 29 && c > 30 ? 1000 : 0)));
        }
    struct Region {
        double piston, variance;
    };
    struct Case {
        std::vector<int32_t>* pixels;
        int32_t width, height;
        std::vector<Region> regions;
    };
    const Case cases[] = {
        {&small.pixels, SmallMap::Width, SmallMap::Height,
         {{647.0058960078843, 0}, {-2043.0586054529515, 1179.6716464435403}, {1035.7817247626306, -1}}},
        {&sectors, 60, 60,
         {{3112.8178053374809, 8.7384118886103845},
          {1510.8581162252146, 14.389628117504211},
          {3894.3212584311086, 0},
          {-57.584585803745505, 5.1004605072592932}}},
    };
    for (const Case& test : cases) {
        const PhaseMapRecord record = tsq::testkit::RecordOf(*test.pixels, test.width, test.height);
        Refine::LabelledMap labelled(record);
        ASSERT_TRUE(labelled.Labelled());
        const Refine::RegionFit fit = Refine::FitRegions(labelled.Samples(), labelled.Pixels(), 1000.0);
        ASSERT_TRUE(fit.Fitted);
        ASSERT_EQ(fit.Pistons.size(), test.regions.size());
        for (size_t k = 0; k < test.regions.size(); ++k) {
            EXPECT_NEAR(fit.Pistons[k], test.regions[k].piston, 1e-6) << test.width << ": " << k;
            EXPECT_NEAR(fit.Variances[k], test.regions[k].variance, 1e-7 * std::fabs(test.regions[k].variance))
                << test.width << ": " << k;
        }
    }
}
