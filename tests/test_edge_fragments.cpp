// A ragged aperture edge leaves single pixels and fragments along the rim,
// and those at the top come first in raster order. Their first-phase systems
// cannot be solved (seven unknowns, a pixel or two), and they must not stop
// the connection of the regions after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "synth/SpiderMap.h"
#include "testkit/GeneratedCalls.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace {

using namespace tsq::synth;

std::vector<int32_t> Call(const Case& c, std::vector<int32_t> map) {
    const tsq::testkit::CallResult call = tsq::testkit::CallOn(c, std::move(map));
    EXPECT_TRUE(call.ok);
    return call.map;
}

// A standard map that the call joins, with two one-pixel fragments in the
// frame's corner above the aperture, each a few steps off the surface.
struct FragmentedMap {
    Case c;
    std::vector<int32_t> withFragments;
    size_t fragments[2];

    FragmentedMap() {
        Parameters p;
        p.diameter = 320;
        c = MakeCase(2, p);
        withFragments = c.scrambled;
        const size_t width = static_cast<size_t>(c.width);
        fragments[0] = width + 2;
        fragments[1] = width + 6;
        for (size_t i : fragments) {
            EXPECT_EQ(c.labels[i], -1) << "the corner above the aperture holds no data";
            withFragments[i] = c.surface[i] + 3 * c.step;
        }
    }
};

}  // namespace

TEST(EdgeFragments, FragmentsFirstInRasterOrderKeepTheirLevelAndTheRestIsJoined) {
    const FragmentedMap m;
    const Score without = Judge(m.c, Call(m.c, m.c.scrambled));
    ASSERT_TRUE(without.AllLargeJoined()) << "the map joins without the fragments";

    const std::vector<int32_t> result = Call(m.c, m.withFragments);
    const Score with = Judge(m.c, result);
    EXPECT_TRUE(with.AllLargeJoined());
    EXPECT_EQ(with.largeRegionsJoined, without.largeRegionsJoined);
    for (size_t i : m.fragments) EXPECT_EQ(result[i], m.withFragments[i]) << "a fragment keeps its level";
}

TEST(EdgeFragments, AMapOnWhichEverySystemFailsComesBackUnchanged) {
    // Lone pixels three apart, each a region of its own, at whole steps off a
    // plane: no region after the first can be placed, and the trim leaves the
    // second phase no data.
    constexpr int32_t Size = 30, Step = 100;
    std::vector<int32_t> map(Size * Size, TSQ_INVALID_PHASE);
    for (int32_t r = 1; r < Size; r += 3)
        for (int32_t c = 1; c < Size; c += 3) map[static_cast<size_t>(r) * Size + c] = 5 * c - 3 * r + (r * c % 7) * Step;
    const std::vector<int32_t> before = map;
    const PhaseMapRecord record = tsq::testkit::RecordOf(map, Size, Size);
    EXPECT_TRUE(tsq_connect_spider(&record, Step));
    EXPECT_EQ(map, before);
}
