// The companion library's one rule for real maps: the scale, the counts and
// the way back by whole steps, as the tool and the Python package use them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tsq_refine.h"

namespace {

// Checks three calls that carry a float64 map through int32 counts and back: one picks an offset
// and counts per unit from the span and step, one rounds values to counts, and one moves each
// original value by the whole steps between its count as sent and as joined. The tests hand-build
// the later inputs, so each call is checked alone. The scale struct is what the three share: its
// step_counts turns a difference of counts into steps. NaN marks no data on the real side,
// TSQ_INVALID_PHASE on the count side.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The scale is returned even when a refusal is expected, because span_steps is filled in on some
// refusals and the callers read it.
TsqRealScale ScaleOf(const std::vector<double>& values, double step, int expected = TSQ_REFINE_OK) {
    TsqRealScale scale{};
    EXPECT_EQ(tsq_real_scale(values.data(), static_cast<int64_t>(values.size()), step, &scale), expected);
    return scale;
}

TEST(RealScale, ChoosesTheScaleByTheMapsSpanAndStep) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double step;
        double offset, countsPerUnit;
        int32_t stepCounts;
    };
    // In the scaled cases with data the offset is the middle of the span, and a step gets 2^25 /
    // span-in-steps counts, rounded down and capped at 65536. For -500.5 to 500.5 at 1.001 that is
    // 1000 steps and 33554432 / 1000 = 33554 counts. counts_per_unit is that number over the
    // step's magnitude, so a negative step shows only in step_counts.
    const Case cases[] = {
        // Whole numbers with a whole step join exactly as the int32 map would.
        {"whole numbers keep their values", {-7.0, NaN, 3.0, 1000.0}, 25.0, 0.0, 1.0, 25},
        {"a negative whole step keeps its sign", {-7.0, 3.0}, -25.0, 0.0, 1.0, -25},
        // A fraction anywhere, or a step past int32, scales the map.
        {"a fractional value scales", {0.0, 0.5, 1.0}, 1.0, 0.5, 65536.0, 65536},
        {"a step past int32 scales", {0.0, 4.0}, 4294967296.0, 2.0, 65536.0 / 4294967296.0, 65536},
        {"a negative real step", {0.0, 1.0}, -0.25, 0.5, 262144.0, -65536},
        // 2^24 counts either side of the centre: 1000 steps get 33554 counts each.
        {"a wide map gets fewer counts per step", {-500.5, 500.5}, 1.001, 0.0, 33554.0 / 1.001, 33554},
        // The most that fit: 2^25 steps at one count each.
        {"the widest map gets one count per step", {0.5, 33554432.5}, 1.0, 16777216.5, 1.0, 1},
        // Narrow but fine: 10,000 steps across one unit, 3355 counts each.
        {"a narrow map with a fine step", {0.0, 1.0}, 1e-4, 0.5, 3355.0 / 1e-4, 3355},
        {"no data at all", {NaN, NaN}, 0.5, 0.0, 131072.0, 65536},
        {"no pixels", {}, 0.5, 0.0, 131072.0, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TsqRealScale scale = ScaleOf(c.values, c.step);
        EXPECT_EQ(scale.offset, c.offset);
        // The expected quotients, such as 33554 / 1.001, are rounded, so a few units in the last
        // place are allowed here; the offsets must match exactly.
        EXPECT_DOUBLE_EQ(scale.counts_per_unit, c.countsPerUnit);
        EXPECT_EQ(scale.step_counts, c.stepCounts);
        EXPECT_EQ(scale.reserved, 0);
    }
}

TEST(RealScale, RefusesStepsAndSpansItCannotScale) {
    for (double step : {0.0, -0.0, NaN, Inf, -Inf}) ScaleOf({0.0, 1.5}, step, TSQ_REFINE_BAD_STEP);
    // Whole values with a whole step are refused too when the span is this large.
    EXPECT_EQ(ScaleOf({0.0, 1e12}, 1.0, TSQ_REFINE_SPAN_TOO_LARGE).span_steps, 1e12);
    // The half keeps this map off the whole-number path, and its span lies just 2.5 steps past the
    // 2^25 that still fit.
    EXPECT_GT(ScaleOf({0.0, 33554434.5}, 1.0, TSQ_REFINE_SPAN_TOO_LARGE).span_steps, TSQ_REAL_SPAN_COUNTS);
    // An infinite value is not taken as no data, as NaN is: it makes the span too large.
    ScaleOf({-Inf, 0.5}, 1.0, TSQ_REFINE_SPAN_TOO_LARGE);
    // A step so small that its counts per unit overflow.
    EXPECT_EQ(ScaleOf({0.0, 0.5e-320}, 1e-320, TSQ_REFINE_SPAN_TOO_LARGE).span_steps, 0.5);

    TsqRealScale scale{};
    const double value = 1.5;
    EXPECT_EQ(tsq_real_scale(&value, 1, 1.0, nullptr), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_real_scale(nullptr, 1, 1.0, &scale), TSQ_REFINE_NULL_ARGUMENT);
    // A null map is accepted only together with a size of zero.
    EXPECT_EQ(tsq_real_scale(nullptr, 0, 1.0, &scale), TSQ_REFINE_OK);
    EXPECT_EQ(tsq_real_scale(&value, -1, 1.0, &scale), TSQ_REFINE_BAD_SIZE);
}

TEST(RealCounts, RoundHalfAwayFromTheOffsetAndMarkNoData) {
    // The offset is 10 with 4 counts per unit, so 10.125 lies at 0.5 and 9.875 at -0.5. They must
    // give 1 and -1; rounding half to even would give 0 for both.
    const TsqRealScale scale{10.0, 4.0, 0.0, 2, 0};
    const std::vector<double> values = {10.0, 10.125, 9.875, 10.375, NaN, 12.0};
    std::vector<int32_t> counts(values.size(), 0);
    ASSERT_EQ(tsq_real_to_counts(values.data(), 6, &scale, counts.data()), TSQ_REFINE_OK);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, -1, 2, TSQ_INVALID_PHASE, 8}));
    EXPECT_EQ(tsq_real_to_counts(values.data(), 1, nullptr, counts.data()), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_real_to_counts(values.data(), 1, &scale, nullptr), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_real_to_counts(values.data(), -1, &scale, counts.data()), TSQ_REFINE_BAD_SIZE);
    EXPECT_EQ(tsq_real_to_counts(nullptr, 0, &scale, nullptr), TSQ_REFINE_OK);
}

// Plain == would take -0.0 for 0.0 and would never match a NaN with itself; comparing bytes tells
// signs of zero and NaN payloads apart.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RealMove, MovesEachValueByTheWholeStepsOfItsCount) {
    // Steps are (joined - sent) / 2 here: the first value goes from 8 to 4, so -2 steps of 0.25
    // take 1.0 to 0.5.
    const TsqRealScale scale{0.0, 8.0, 0.0, 2, 0};  // step 0.25, 2 counts a step
    const double quietNaN = std::nan("7");
    std::vector<double> values = {1.0, -0.0, 0.1, quietNaN, 0.5, 3.0};
    const std::vector<int32_t> sent = {8, 0, 1, TSQ_INVALID_PHASE, 4, 24};
    const std::vector<int32_t> joined = {4, 0, 7, TSQ_INVALID_PHASE, TSQ_INVALID_PHASE, 28};
    int32_t holds = -1;
    ASSERT_EQ(tsq_real_move(values.data(), sent.data(), joined.data(), 6, &scale, 0.25, nullptr, &holds),
              TSQ_REFINE_OK);
    EXPECT_EQ(values[0], 0.5);                  // down 2 steps
    // Adding zero steps would turn -0.0 into +0.0, so an unmoved value must not go through the
    // addition.
    EXPECT_TRUE(SameBits(values[1], -0.0));     // unmoved: bit for bit
    // Going back through the count would give 0.875 instead of 0.85, since 0.1 was rounded to
    // count 1, which stands for 0.125.
    EXPECT_EQ(values[2], 0.1 + 3 * 0.25);       // in float64, never through counts
    EXPECT_TRUE(SameBits(values[3], quietNaN)); // no data stays as it was
    EXPECT_TRUE(std::isnan(values[4]));         // taken out of the data
    EXPECT_EQ(values[5], 3.5);
    EXPECT_EQ(holds, 0);  // 0.85 is no float32

    std::vector<double> halves = {1.0, 2.0};
    const std::vector<int32_t> before = {0, 0}, after = {2, -4};
    ASSERT_EQ(tsq_real_move(halves.data(), before.data(), after.data(), 2, &scale, 0.25, nullptr, &holds),
              TSQ_REFINE_OK);
    EXPECT_EQ(halves, (std::vector<double>{1.25, 1.5}));
    // Both results, 1.25 and 1.5, are exact in float32, so the flag is 1.
    EXPECT_EQ(holds, 1);
}

TEST(RealMove, RefusesAMoveItCannotMakeAndLeavesEveryValue) {
    const TsqRealScale scale{0.0, 1.0, 0.0, 4, 0};
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<int32_t> joined;
        double step;
        int code;
        int64_t pixel;
    };
    // A step is 4 counts, so a difference of 2 is half a step. In the second case pixels 1 and 2
    // would both overflow, and the first of them is reported.
    const Case cases[] = {
        {"part of a step", {1.0, 2.0, 3.0}, {4, 2, 8}, 4.0, TSQ_REFINE_PART_STEP, 1},
        {"past the largest float64", {1.0, 1.7e308, -1.7e308}, {4, 4, -4}, 1e308, TSQ_REFINE_PAST_FLOAT64, 1},
        {"past it downwards", {1.0, 0.0, -1.7e308}, {0, 0, -4}, 1e308, TSQ_REFINE_PAST_FLOAT64, 2},
    };
    const std::vector<int32_t> sent = {0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values = c.values;
        int64_t pixel = -1;
        EXPECT_EQ(tsq_real_move(values.data(), sent.data(), c.joined.data(), 3, &scale, c.step, &pixel, nullptr),
                  c.code);
        EXPECT_EQ(pixel, c.pixel);
        // Pixel 0 could have moved in the first two cases, so a refusal further on must leave
        // earlier values unchanged as well.
        EXPECT_EQ(values, c.values);
    }
    double value = 1.0;
    const int32_t count = 0;
    EXPECT_EQ(tsq_real_move(&value, &count, &count, 1, nullptr, 1.0, nullptr, nullptr), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_real_move(&value, nullptr, &count, 1, &scale, 1.0, nullptr, nullptr), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_real_move(&value, &count, &count, -1, &scale, 1.0, nullptr, nullptr), TSQ_REFINE_BAD_SIZE);
    // With zero counts per step, no difference of counts can be turned into steps, even where
    // nothing moves.
    const TsqRealScale noStep{0.0, 1.0, 0.0, 0, 0};
    EXPECT_EQ(tsq_real_move(&value, &count, &count, 1, &noStep, 1.0, nullptr, nullptr), TSQ_REFINE_BAD_STEP);
}

}  // namespace
