#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "core/RegionFinderConnected.h"
#include "tsq_spider.h"
#include "synth/SpiderMap.h"

using namespace tsq::synth;
namespace Core = Velmor::Metrology::Analysis::Core;

namespace {

// Small maps keep generation fast; both families, several seeds, so that
// radial and tangent vanes, obscured and open apertures all turn up.
struct Drawn {
    uint64_t seed;
    Family family;
    int32_t diameter;
};
const Drawn SmallCases[] = {
    {1, Family::Standard, 240}, {2, Family::Standard, 320}, {3, Family::Standard, 400},
    {4, Family::Hard, 260},     {5, Family::Hard, 360},     {6, Family::Hard, 300},
};

Case Make(const Drawn& d) {
    Parameters p;
    p.family = d.family;
    p.diameter = d.diameter;
    return MakeCase(d.seed, p);
}

}  // namespace

TEST(SpiderMap, SameSeedSameCase) {
    Parameters p;
    p.family = Family::Hard;
    p.diameter = 300;
    const Case a = MakeCase(99, p), b = MakeCase(99, p), other = MakeCase(100, p);
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.truth, b.truth);
    EXPECT_EQ(a.scrambled, b.scrambled);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.regionSteps, b.regionSteps);
    EXPECT_NE(a.truth, other.truth);
}

// The truth is one smooth surface plus noise: nothing in it steps at a vane.
// The noise-free surface, defined under the vanes too, never jumps by half a
// step between 4-neighbours inside the outer circle, and the truth differs
// from it by the noise alone.
TEST(SpiderMap, TruthIsContinuousAcrossTheVanes) {
    for (const Drawn& d : SmallCases) {
        SCOPED_TRACE(::testing::Message() << "seed " << d.seed);
        const Case c = Make(d);
        ASSERT_GE(c.regionSizes.size(), 3u) << "the vanes must split the aperture";
        const Layout& l = c.layout;
        const double radius = 0.5 * l.diameter;
        auto inside = [&](int32_t col, int32_t row) {
            const double dx = col - l.centreColumn, dy = row - l.centreRow;
            return dx * dx + dy * dy <= radius * radius;
        };
        int32_t largestJump = 0;
        int64_t pixelsUnderVanes = 0;
        for (int32_t r = 0; r + 1 < c.height; ++r)
            for (int32_t col = 0; col + 1 < c.width; ++col) {
                const size_t i = static_cast<size_t>(r) * c.width + col;
                if (!inside(col, r)) continue;
                if (c.labels[i] < 0) ++pixelsUnderVanes;
                if (inside(col + 1, r)) largestJump = std::max(largestJump, std::abs(c.surface[i + 1] - c.surface[i]));
                if (inside(col, r + 1))
                    largestJump = std::max(largestJump, std::abs(c.surface[i + c.width] - c.surface[i]));
            }
        EXPECT_GT(pixelsUnderVanes, 0);
        EXPECT_LT(largestJump, c.step / 2);

        const double noiseBound = 6.0 * l.noise * c.step + 1.0;
        for (size_t i = 0; i < c.truth.size(); ++i) {
            if (c.labels[i] < 0) {
                ASSERT_EQ(c.truth[i], TSQ_INVALID_PHASE);
                continue;
            }
            ASSERT_LE(std::abs(c.truth[i] - c.surface[i]), noiseBound) << "pixel " << i;
        }
    }
}

// Each region moves by its own whole number of steps, the same on all its
// pixels; no-data pixels stay no data; everything stays in the 27-bit range.
TEST(SpiderMap, ScrambleMovesEachRegionByWholeSteps) {
    for (const Drawn& d : SmallCases) {
        SCOPED_TRACE(::testing::Message() << "seed " << d.seed);
        const Case c = Make(d);
        std::vector<int32_t> sizes(c.regionSizes.size(), 0);
        for (size_t i = 0; i < c.labels.size(); ++i) {
            const int32_t id = c.labels[i];
            if (id < 0) {
                ASSERT_EQ(c.scrambled[i], TSQ_INVALID_PHASE);
                continue;
            }
            ASSERT_LT(static_cast<size_t>(id), sizes.size());
            ++sizes[static_cast<size_t>(id)];
            const int64_t moved = int64_t{c.scrambled[i]} - c.truth[i];
            ASSERT_EQ(moved, int64_t{c.regionSteps[static_cast<size_t>(id)]} * c.step);
            ASSERT_GE(c.truth[i], TSQ_OUTPUT_MIN);
            ASSERT_LE(c.truth[i], TSQ_OUTPUT_MAX);
            ASSERT_GE(c.scrambled[i], TSQ_OUTPUT_MIN);
            ASSERT_LE(c.scrambled[i], TSQ_OUTPUT_MAX);
        }
        EXPECT_EQ(sizes, c.regionSizes);
        bool regionsMoveApart = false;
        for (int32_t s : c.regionSteps) regionsMoveApart |= s != c.regionSteps[0];
        EXPECT_TRUE(regionsMoveApart);
    }
}

// The judge compares regions by the generator's labels, so they must be the
// regions the library finds, with the same ids.
TEST(SpiderMap, LabelsAreTheLibrarysRegions) {
    const Case c = Make({4, Family::Hard, 260});
    std::vector<double> cells(c.scrambled.size());
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = c.scrambled[i] == TSQ_INVALID_PHASE ? Core::DataWindow2D<double>::NoData() : c.scrambled[i];
    const Core::DataWindow2D<double> window(Core::Window2D(0, 0, c.width, c.height), cells.data(), c.width);
    Core::RegionIdMatrix2D ids(window.Geometry());
    Core::RegionInfoArray regions(0);
    Core::RegionFinderConnected finder;
    finder.SetMatrix(window);
    finder.MakeRegions(ids, regions);
    ASSERT_TRUE(finder.GetStatus().IsOk());
    ASSERT_EQ(regions.GetSize(), static_cast<int32_t>(c.regionSizes.size()));
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col) {
            const int32_t id = ids.GetInternalWin()[r][col];
            ASSERT_EQ(id == Core::NoRegionId ? -1 : id, c.labels[static_cast<size_t>(r) * c.width + col]);
        }
}

TEST(SpiderMap, HardFamilyLeavesIsolatedSpecksInsideTheVanes) {
    const Case c = Make({5, Family::Hard, 360});
    ASSERT_GT(c.layout.speckCount, 0);
    int32_t specks = 0;
    for (int32_t r = 1; r + 1 < c.height; ++r)
        for (int32_t col = 1; col + 1 < c.width; ++col) {
            const size_t i = static_cast<size_t>(r) * c.width + col;
            if (c.labels[i] < 0 || c.regionSizes[static_cast<size_t>(c.labels[i])] != 1) continue;
            int32_t darkNeighbours = 0;
            for (int32_t dr = -1; dr <= 1; ++dr)
                for (int32_t dc = -1; dc <= 1; ++dc)
                    darkNeighbours += c.labels[i + static_cast<size_t>(dr * c.width + dc)] < 0;
            if (darkNeighbours == 8) ++specks;
        }
    EXPECT_EQ(specks, c.layout.speckCount);
}

// The judge, one table of results made from the truth and one loop.
TEST(Judge, ScoresRegionsByTheMultipleMostPixelsShare) {
    const Case c = Make({2, Family::Standard, 240});
    ASSERT_GE(c.regionSizes.size(), 3u);
    const int32_t step = c.step;
    const size_t largest = static_cast<size_t>(
        std::max_element(c.regionSizes.begin(), c.regionSizes.end()) - c.regionSizes.begin());
    const size_t other = largest == 1 ? 2 : 1;
    const int64_t allPixels = std::accumulate(c.regionSizes.begin(), c.regionSizes.end(), int64_t{0});
    ASSERT_LT(2 * c.regionSizes[largest], allPixels) << "no region may hold the majority alone";

    auto moved = [&](int32_t allSteps, size_t region, int32_t regionCounts) {
        std::vector<int32_t> r = c.truth;
        for (size_t i = 0; i < r.size(); ++i) {
            if (c.labels[i] < 0) continue;
            r[i] += allSteps * step;
            if (static_cast<size_t>(c.labels[i]) == region) r[i] += regionCounts;
        }
        return r;
    };
    // One pixel of `region` off by one count.
    auto oneBadPixel = [&](size_t region) {
        std::vector<int32_t> r = c.truth;
        for (size_t i = 0; i < r.size(); ++i)
            if (c.labels[i] == static_cast<int32_t>(region)) {
                r[i] += 1;
                break;
            }
        return r;
    };

    const int32_t regions = static_cast<int32_t>(c.regionSizes.size());
    const int32_t otherSize = c.regionSizes[other];
    struct Row {
        const char* what;
        std::vector<int32_t> result;
        int32_t regionsJoined;
        int64_t pixelsMisjoined;
        int64_t commonSteps;
        int64_t otherStepsOff;
    } rows[] = {
        {"the truth", c.truth, regions, 0, 0, 0},
        {"the truth moved by a common multiple", moved(-7, SIZE_MAX, 0), regions, 0, -7, 0},
        {"one region one step off", moved(0, other, step), regions - 1, otherSize, 0, 1},
        {"one region one step off, the rest moved", moved(3, other, -step), regions - 1, otherSize, 3, -1},
        {"the largest region off: the majority still decides", moved(0, largest, 2 * step), regions - 1,
         c.regionSizes[largest], 0, 0},
        {"one region off by less than a step", moved(0, other, step / 2), regions - 1, otherSize, 0,
         Score::NotWholeSteps},
        {"one pixel of a region off", oneBadPixel(other), regions - 1, 1, 0, Score::NotWholeSteps},
        {"the scrambled map", c.scrambled, -1, -1, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Score s = Judge(c, row.result);
        EXPECT_EQ(s.regions, regions);
        if (row.regionsJoined < 0) {
            // Every region moved apart: at most the ones that happen to share
            // the most common shift count as joined.
            EXPECT_FALSE(s.AllLargeJoined());
            continue;
        }
        EXPECT_EQ(s.regionsJoined, row.regionsJoined);
        EXPECT_EQ(s.AllJoined(), row.regionsJoined == regions);
        EXPECT_EQ(s.pixelsMisjoined, row.pixelsMisjoined);
        EXPECT_EQ(s.commonSteps, row.commonSteps);
        EXPECT_EQ(s.stepsOff[other], row.otherStepsOff);
    }

    // A result of the wrong size joins nothing.
    const Score none = Judge(c, std::vector<int32_t>(3, 0));
    EXPECT_EQ(none.regionsJoined, 0);
}

// A ragged edge drops pixels of the outer band alone, about the fraction
// asked for, and leaves the surface and the rest of the aperture as they are.
TEST(SpiderMap, RaggedEdgeDropsOnlyTheOuterBand) {
    Parameters whole;
    whole.diameter = 320;
    Parameters ragged = whole;
    ragged.raggedFraction = 0.6;
    ragged.raggedBand = 3.0;
    const Case a = MakeCase(2, whole), b = MakeCase(2, ragged);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_EQ(a.surface, b.surface);
    const double outer = 0.5 * a.layout.diameter;
    int64_t band = 0, dropped = 0;
    for (int32_t r = 0; r < a.height; ++r)
        for (int32_t col = 0; col < a.width; ++col) {
            const size_t i = static_cast<size_t>(r) * a.width + col;
            const bool inA = a.truth[i] != TSQ_INVALID_PHASE, inB = b.truth[i] != TSQ_INVALID_PHASE;
            ASSERT_FALSE(inB && !inA) << "a pixel appeared at " << col << ", " << r;
            if (inB) {
                ASSERT_EQ(a.truth[i], b.truth[i]);
            }
            const double dx = col - a.layout.centreColumn, dy = r - a.layout.centreRow;
            const bool inBand = dx * dx + dy * dy > (outer - 3.0) * (outer - 3.0);
            if (!inBand) {
                ASSERT_EQ(inA, inB) << "dropped inside the band at " << col << ", " << r;
                continue;
            }
            band += inA;
            dropped += inA && !inB;
        }
    ASSERT_GT(band, 1000);
    EXPECT_NEAR(static_cast<double>(dropped) / static_cast<double>(band), 0.6, 0.05);
    EXPECT_GT(b.regionSizes.size(), a.regionSizes.size()) << "the rim falls apart into fragments";
}

// The steep family draws what its description promises: small apertures, 3
// to 8 vanes, an obscuration up to 0.4 and 5 to 20 waves of departure from
// a plane; the other families draw no departure of their own.
TEST(SpiderMap, SteepFamilyDrawsSmallApertureWithLargeDeparture) {
    Parameters p;
    p.family = Family::Steep;
    int32_t fewestVanes = 99, mostVanes = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const Case c = MakeCase(seed, p);
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        EXPECT_GE(c.layout.diameter, 120.0);
        EXPECT_LE(c.layout.diameter, 300.0);
        EXPECT_LE(c.layout.obscuration, 0.4);
        EXPECT_GE(c.layout.departure, 5.0);
        EXPECT_LE(c.layout.departure, 20.0);
        EXPECT_LE(c.layout.slopeScale, 1.0);
        fewestVanes = std::min(fewestVanes, c.layout.vaneCount);
        mostVanes = std::max(mostVanes, c.layout.vaneCount);
    }
    EXPECT_EQ(fewestVanes, 3);
    EXPECT_EQ(mostVanes, 8);
    Parameters standard;
    EXPECT_EQ(MakeCase(1, standard).layout.departure, 0.0);
}
