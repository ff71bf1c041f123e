#include "synth/SpiderMap.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>

#include "tsq_spider.h"
#include "synth/ApertureMask.h"
#include "synth/CaseSteps.h"
#include "synth/LayoutDraw.h"
#include "synth/PortableMath.h"
#include "synth/Random.h"
#include "synth/RegionLabels.h"
#include "synth/SmoothSurface.h"

namespace tsq::synth {
namespace {

constexpr int32_t DrawnDiameterMin = 150;
constexpr int32_t DrawnDiameterMax = 2000;
constexpr int32_t SteepDiameterMin = 120;
constexpr int32_t SteepDiameterMax = 300;
// A fixed diameter is kept small enough for the frame to fit the host's
// 16-bit sizes.
constexpr int32_t DiameterMin = 16;
constexpr int32_t DiameterMax = 29000;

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
    Scramble(c);
    return c;
}

}  // namespace tsq::synth
