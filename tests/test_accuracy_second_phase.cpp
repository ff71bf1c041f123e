// Whole-map accuracy of the connection on generated spider maps, judged
// against the generator's truth: the full call must join every region a
// host would see joined, and on maps whose surface the first phase's
// quadratic cannot follow the refinement along the circle must put right
// what the first phase leaves off.
#include <gtest/gtest.h>

#include <cstdint>

#include "synth/SpiderMap.h"
#include "testkit/GeneratedCalls.h"

namespace {

using namespace tsq::synth;
using tsq::testkit::CallOn;
using tsq::testkit::FirstPhaseOn;

Case Generated(uint64_t seed, Family family, int32_t diameter) {
    Parameters parameters;
    parameters.family = family;
    parameters.diameter = diameter;
    return MakeCase(seed, parameters);
}

TEST(SecondPhaseAccuracy, FullCallJoinsEveryRegionOfGeneratedMaps) {
    // Standard maps hold no specks, so every region must be joined; hard
    // ones leave specks inside the vanes, which only need to keep a whole
    // step, so there every region of 50 px or more.
    struct Drawn {
        uint64_t seed;
        Family family;
        int32_t diameter;
        bool everyRegion;
    };
    const Drawn cases[] = {
        {11, Family::Standard, 280, true}, {12, Family::Standard, 320, true}, {19, Family::Standard, 400, true},
        {26, Family::Standard, 280, true}, {3, Family::Hard, 360, false},    {11, Family::Hard, 280, false},
        {19, Family::Hard, 400, false},
    };
    for (const Drawn& d : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << d.seed << (d.family == Family::Hard ? ", hard" : ""));
        const Case c = Generated(d.seed, d.family, d.diameter);
        const tsq::testkit::CallResult call = CallOn(c, c.scrambled);
        ASSERT_TRUE(call.ok);
        const Score score = Judge(c, call.map);
        ASSERT_GE(score.largeRegions, 3);
        EXPECT_TRUE(score.AllLargeJoined()) << score.largeRegionsJoined << " of " << score.largeRegions;
        if (d.everyRegion) {
            EXPECT_TRUE(score.AllJoined()) << score.regionsJoined << " of " << score.regions;
        }
    }
}

TEST(SecondPhaseAccuracy, JoinsTheRegionsThatTheFirstPhaseLeavesStepsOff) {
    // The shared quadratic of the first phase leaves two of this map's four
    // regions whole steps off; the full call joins all four.
    const Case c = Generated(17, Family::Standard, 320);
    const Score first = Judge(c, FirstPhaseOn(c, c.scrambled).map);
    ASSERT_LT(first.regionsJoined, first.regions);
    const Score full = Judge(c, CallOn(c, c.scrambled).map);
    EXPECT_TRUE(full.AllJoined()) << full.regionsJoined << " of " << full.regions;
}

}  // namespace
