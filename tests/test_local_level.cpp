#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Refine/LabelledMap.h"
#include "Refine/LocalLevel.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;

constexpr int32_t Side = 60;
constexpr int32_t IslandRow = 28, IslandColumn = 50;
constexpr int32_t IslandOffset = 300;

// A tilted plane over the columns 0 .. lastColumn of a 60 x 60 map, and a
// 3 x 3 island of the same plane at (28, 50), raised by IslandOffset.
std::vector<int32_t> PlaneAndIsland(int32_t lastColumn) {
    std::vector<int32_t> pixels(static_cast<size_t>(Side) * Side, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Side; ++c) {
            const bool island = r >= IslandRow && r < IslandRow + 3 && c >= IslandColumn && c < IslandColumn + 3;
            if (c <= lastColumn || island)
                pixels[static_cast<size_t>(r) * Side + c] = 1000 + 7 * c - 3 * r + (island ? IslandOffset : 0);
        }
    return pixels;
}

}  // namespace

// The island's level from the plane's pixels beside it: found where enough
// of them lie within reach, and never found (with the scans charged to the
// budget once per ring, not again and again) where none do, for whole and
// fractional reaches alike.
TEST(LocalLevel, FoundFromNearPixelsAndBoundedWhereThereAreNone) {
    struct Case {
        int32_t lastColumn;
        double reach;
        bool found;
    };
    const Case cases[] = {
        {45, 8.0, true}, {45, 10.4, true}, {45, 31.7, true},
        {37, 8.0, false}, {37, 10.4, false}, {30, 19.9, false}, {30, 31.7, true},
    };
    for (const Case& test : cases) {
        std::vector<int32_t> pixels = PlaneAndIsland(test.lastColumn);
        const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Side, Side);
        Refine::LabelledMap labelled(record);
        ASSERT_TRUE(labelled.Labelled());
        ASSERT_EQ(labelled.RegionCount(), 2);
        const Refine::RegionSamples& samples = labelled.Samples();
        // A surface of order 1 with no tilt: the plane's own tilt is what the
        // local fit must take up.
        const Refine::FittedSurface flat{Refine::SampleFrame::Around(samples.DataExtent()), Refine::LegendreBasis(1),
                                         {0.0, 0.0}};
        const std::vector<double> pistons(2, 0.0);
        const int64_t start = int64_t{1} << 24;
        int64_t budget = start;
        const Refine::LocalLevel level =
            Refine::LocalLevelOf(samples, labelled.Pixels(), flat, pistons, 1, test.reach, budget);
        EXPECT_EQ(level.Found, test.found) << test.lastColumn << " " << test.reach;
        // Rings of 8, 16 and 32 px around a 3 x 3 island at most.
        EXPECT_GE(budget, start - 3 * Side * Side) << test.lastColumn << " " << test.reach;
        if (level.Found) {
            // Pistons are taken from each region's first pixel; the island's
            // level against the plane's is its offset.
            const std::vector<Refine::RegionSummary>& regions = samples.Regions();
            EXPECT_NEAR(regions[1].Reference + level.Piston - regions[0].Reference, IslandOffset, 1e-6) << test.reach;
            // A plane without scatter leaves nothing about the fit.
            EXPECT_NEAR(level.Variance, 0.0, 1e-9) << test.reach;
        }
    }
}

// On a curved map the global surface carries the curvature and the local
// plane the rest: with the surface's own values added to the map, the
// island's level comes out as on the plane alone.
TEST(LocalLevel, ReadsTheLeftoversAboutACurvedSurface) {
    std::vector<int32_t> plain = PlaneAndIsland(45);
    const PhaseMapRecord plainRecord = tsq::testkit::RecordOf(plain, Side, Side);
    Refine::LabelledMap plainLabels(plainRecord);
    const Refine::SampleFrame frame = Refine::SampleFrame::Around(plainLabels.Samples().DataExtent());
    // Order 2: P1(x), P1(y), P2(x), P1(x) P1(y), P2(y).
    const Refine::FittedSurface curved{frame, Refine::LegendreBasis(2), {40.0, -25.0, 300.0, -180.0, 220.0}};
    std::vector<int32_t> pixels = plain;
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Side; ++c) {
            int32_t& p = pixels[static_cast<size_t>(r) * Side + c];
            if (p == TSQ_INVALID_PHASE) continue;
            double terms[5];
            curved.Basis.Evaluate(frame.X(c), frame.Y(r), terms);
            double height = 0.0;
            for (int32_t i = 0; i < 5; ++i) height += curved.Coefficients[static_cast<size_t>(i)] * terms[i];
            p += static_cast<int32_t>(std::lround(height));
        }
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Side, Side);
    Refine::LabelledMap labelled(record);
    const Refine::RegionSamples& samples = labelled.Samples();
    int64_t budget = int64_t{1} << 24;
    const Refine::LocalLevel level = Refine::LocalLevelOf(samples, labelled.Pixels(), curved, {0.0, 0.0}, 1, 10.4, budget);
    ASSERT_TRUE(level.Found);
    const std::vector<Refine::RegionSummary>& regions = samples.Regions();
    // The surface was rounded to whole counts: half a count at most.
    EXPECT_NEAR(regions[1].Reference + level.Piston - regions[0].Reference, IslandOffset, 0.5);
    EXPECT_LT(level.Variance, 1.0);
}
