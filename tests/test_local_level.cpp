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
            EXPECT_GE(level.Variance, 0.0);
        }
    }
}
