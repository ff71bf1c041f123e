/*
 * Draws a case's step, rounds its surface to counts and moves its regions by whole steps.
 * DrawShifts needs the truth, labels, region sizes and a positive step; its result must be in
 * c.regionSteps before Scramble runs.
 */
#include "synth/CaseSteps.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>

#include "tsq_spider.h"

namespace tsq::synth {
namespace {

constexpr int64_t MaxShiftCounts = int64_t{1} << 25;
constexpr int32_t MaxShiftSteps = 1000;
constexpr int32_t StepMax = 32768;

// Division in C++ cuts towards zero, so a remainder with unlike signs needs one less: -7 / 2 gives
// -3, FloorDiv gives -4 and CeilDiv -3.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

int32_t DrawStep(Random& random) {
    const int32_t octave = random.Integer(8, 14);
    const double base = static_cast<double>(int32_t{1} << octave);
    return std::min(StepMax, static_cast<int32_t>(std::floor(base * (1.0 + random.Uniform()) + 0.5)));
}

int32_t Quantise(double waves, int32_t step, int32_t piston) {
    // Halves round upwards on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
    return static_cast<int32_t>(std::floor(waves * step + 0.5)) + piston;
}

std::vector<int32_t> DrawShifts(Random& random, const Case& c) {
    const size_t regions = c.regionSizes.size();
    std::vector<int64_t> low(regions, INT64_MAX), high(regions, INT64_MIN);
    for (size_t i = 0; i < c.labels.size(); ++i) {
        if (c.labels[i] < 0) continue;
        const size_t id = static_cast<size_t>(c.labels[i]);
        low[id] = std::min<int64_t>(low[id], c.truth[i]);
        high[id] = std::max<int64_t>(high[id], c.truth[i]);
    }
    // The count bound takes over from the 1000 steps only once a step exceeds 33554 counts.
    const int64_t limit = std::min<int64_t>(MaxShiftSteps, MaxShiftCounts / c.step);
    std::vector<int32_t> shifts(regions, 0);
    for (size_t id = 0; id < regions; ++id) {
        const int64_t lo = std::max(-limit, CeilDiv(TSQ_OUTPUT_MIN - low[id], c.step));
        // Rounding inwards keeps the region's extreme pixel in range: with step 1000 and a highest
        // value of 67000000, 108863 counts remain, so at most 108 steps.
        const int64_t hi = std::min(limit, FloorDiv(TSQ_OUTPUT_MAX - high[id], c.step));
        shifts[id] = lo <= hi ? random.Integer(static_cast<int32_t>(lo), static_cast<int32_t>(hi)) : 0;
    }
    return shifts;
}

void Scramble(Case& c) {
    c.scrambled = c.truth;
    for (size_t i = 0; i < c.scrambled.size(); ++i)
        if (c.labels[i] >= 0) c.scrambled[i] += c.regionSteps[static_cast<size_t>(c.labels[i])] * c.step;
}

}  // namespace tsq::synth
