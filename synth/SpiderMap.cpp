#include "synth/SpiderMap.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>

#include "tsq_spider.h"
#include "synth/ApertureMask.h"
#include "synth/LayoutDraw.h"
#include "synth/PortableMath.h"
#include "synth/Random.h"
#include "synth/RegionLabels.h"
#include "synth/SmoothSurface.h"

namespace tsq::synth {
namespace {

// The piston and the region shifts stay well inside the library's 27-bit
// output range, so that a result a few steps off is still written back and
// can be judged.
constexpr int32_t MaxPiston = 1 << 24;
constexpr int64_t MaxShiftCounts = int64_t{1} << 25;
constexpr int32_t MaxShiftSteps = 1000;

constexpr int32_t DrawnDiameterMin = 150;
constexpr int32_t DrawnDiameterMax = 2000;
constexpr int32_t SteepDiameterMin = 120;
constexpr int32_t SteepDiameterMax = 300;
// A fixed diameter is kept small enough for the frame to fit the host's
// 16-bit sizes.
constexpr int32_t DiameterMin = 16;
constexpr int32_t DiameterMax = 29000;
constexpr int32_t StepMax = 32768;
constexpr double MaxSlopeWavesPerPixel = 0.3;

// 256 to 32768 counts per wave, every octave alike.
int32_t DrawStep(Random& random) {
    const int32_t octave = random.Integer(8, 14);
    const double base = static_cast<double>(int32_t{1} << octave);
    return std::min(StepMax, static_cast<int32_t>(std::floor(base * (1.0 + random.Uniform()) + 0.5)));
}

int32_t Quantise(double waves, int32_t step, int32_t piston) {
    return static_cast<int32_t>(std::floor(waves * step + 0.5)) + piston;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Whole steps for each region, drawn so that the region stays in range.
std::vector<int32_t> DrawShifts(Random& random, const Case& c) {
    const size_t regions = c.regionSizes.size();
    std::vector<int64_t> low(regions, INT64_MAX), high(regions, INT64_MIN);
    for (size_t i = 0; i < c.labels.size(); ++i) {
        if (c.labels[i] < 0) continue;
        const size_t id = static_cast<size_t>(c.labels[i]);
        low[id] = std::min<int64_t>(low[id], c.truth[i]);
        high[id] = std::max<int64_t>(high[id], c.truth[i]);
    }
    const int64_t limit = std::min<int64_t>(MaxShiftSteps, MaxShiftCounts / c.step);
    std::vector<int32_t> shifts(regions, 0);
    for (size_t id = 0; id < regions; ++id) {
        const int64_t lo = std::max(-limit, CeilDiv(TSQ_OUTPUT_MIN - low[id], c.step));
        const int64_t hi = std::min(limit, FloorDiv(TSQ_OUTPUT_MAX - high[id], c.step));
        shifts[id] = lo <= hi ? random.Integer(static_cast<int32_t>(lo), static_cast<int32_t>(hi)) : 0;
    }
    return shifts;
}

}  // namespace

Case MakeCase(uint64_t seed, const Parameters& parameters) {
    // Separate streams, so that the noise and the shifts do not depend on
    // how many draws the layout took.
    Random draw(Random::Derive(seed, 0));
    Random noise(Random::Derive(seed, 1));
    Random shifts(Random::Derive(seed, 2));
    Random edge(Random::Derive(seed, 3));

    const int32_t diameter = parameters.diameter > 0
                                 ? std::clamp(parameters.diameter, DiameterMin, DiameterMax)
                                 : parameters.family == Family::Steep
                                       ? draw.Integer(SteepDiameterMin, SteepDiameterMax)
                                       : draw.Integer(DrawnDiameterMin, DrawnDiameterMax);
    Case c;
    c.step = parameters.step > 0 ? parameters.step : DrawStep(draw);
    // A frame a little larger than the circle, with room for its centre to
    // stray by 3 % of D.
    c.width = static_cast<int32_t>(std::ceil(diameter * draw.Uniform(1.06, 1.12))) + 4;
    c.height = static_cast<int32_t>(std::ceil(diameter * draw.Uniform(1.06, 1.12))) + 4;
    c.layout = DrawLayout(draw, parameters.family, diameter, c.width, c.height);

    std::vector<uint8_t> valid = ApertureMask(c.layout, c.width, c.height);
    c.layout.speckCount = AddSpecks(draw, c.layout, c.width, c.height, valid);
    if (parameters.raggedFraction > 0.0) {
        c.layout.raggedFraction = parameters.raggedFraction;
        c.layout.raggedBand = parameters.raggedBand;
        RagEdge(edge, c.layout, c.width, c.height, valid);
    }

    std::vector<double> smooth = SmoothSurface(c.layout, c.width, c.height);
    LimitSlope(c.layout, smooth, c.width, c.height, MaxSlopeWavesPerPixel);

    const int32_t piston = draw.Integer(-MaxPiston, MaxPiston);
    const size_t pixels = smooth.size();
    c.surface.resize(pixels);
    c.truth.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        // One noise draw per pixel of the frame, data or not, so that the
        // noise of a pixel does not depend on the mask.
        const double n = c.layout.noise * noise.Normal();
        c.surface[i] = Quantise(smooth[i], c.step, piston);
        c.truth[i] = valid[i] ? Quantise(smooth[i] + n, c.step, piston) : TSQ_INVALID_PHASE;
    }

    c.labels = LabelRegions(valid, c.width, c.height, c.regionSizes);
    c.regionSteps = DrawShifts(shifts, c);
    c.scrambled = c.truth;
    for (size_t i = 0; i < pixels; ++i)
        if (c.labels[i] >= 0) c.scrambled[i] += c.regionSteps[static_cast<size_t>(c.labels[i])] * c.step;
    return c;
}

}  // namespace tsq::synth
