#include "synth/MapKind.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tsq_spider.h"
#include "synth/ApertureMask.h"
#include "synth/CaseSteps.h"
#include "synth/Fft.h"
#include "synth/LayoutDraw.h"
#include "synth/MapDefects.h"
#include "synth/Random.h"
#include "synth/RegionLabels.h"
#include "synth/ShapedAperture.h"
#include "synth/SmoothSurface.h"
#include "synth/SpectralField.h"

namespace tsq::synth {
namespace {

const char* const KindNames[] = {"standard", "hard",   "steep", "turbulence", "midfreq",
                                 "aperture", "spikes", "tiny",  "joined",     "steps"};

// Diameters of the kinds that draw their own; the Fourier grids of the
// turbulence and mid-frequency fields stay at 1024^2 at most.
constexpr int32_t DiameterMin = 150;
constexpr int32_t DiameterMax = 900;
// A frame of ceil(D x 1.06..1.12) + 4 px is 48 to 160 px across for these.
constexpr int32_t TinyDiameterMin = 41;
constexpr int32_t TinyDiameterMax = 139;
constexpr double TinyMinVanePixels = 1.5;

constexpr double MinTurbulenceRms = 0.05;
constexpr double MaxTurbulenceRms = 1.5;
constexpr double MinMidFrequencyRms = 0.02;
constexpr double MaxMidFrequencyRms = 0.3;
// Periods of the mid-frequency band: at least 12 px, so that its slope
// stays within what a host unwraps.
constexpr double MinBandPeriod = 12.0;
constexpr double StripSlope = 0.2;  // waves per pixel, at most, at a vane's edge

// The first Zernike term past spherical, Z10: a low-order figure keeps the
// terms before it.
constexpr size_t FirstHigherTerm = 9;

int32_t DrawSmallStep(Random& random) {
    // Every octave alike, from 1 to 255.
    const int32_t octave = random.Integer(0, 7);
    return random.Integer(int32_t{1} << octave, std::min(255, (int32_t{2} << octave) - 1));
}

// The kind's random field over the frame, in waves, scaled to its RMS over
// the valid pixels; empty for a kind without one.
std::vector<double> DrawField(Kind kind, Random& random, Layout& layout, int32_t width, int32_t height,
                              const std::vector<uint8_t>& valid) {
    const int32_t size = PowerOfTwoAtLeast(std::max(width, height));
    std::vector<double> grid;
    if (kind == Kind::Turbulence) {
        layout.fieldRms = random.Uniform(MinTurbulenceRms, MaxTurbulenceRms);
        layout.outerScale = random.Uniform(0.25, 2.0) * layout.diameter;
        grid = VonKarmanScreen(random, size, layout.outerScale);
    } else if (kind == Kind::MidFrequency) {
        layout.fieldRms = random.Uniform(MinMidFrequencyRms, MaxMidFrequencyRms);
        const double highest = layout.diameter / MinBandPeriod;
        layout.bandLow = random.Uniform(4.0, std::fmin(15.0, highest / 2.0));
        layout.bandHigh = std::fmin(layout.bandLow * random.Uniform(2.0, 5.0), highest);
        layout.psdExponent = random.Uniform(1.0, 3.0);
        grid = PowerLawBand(random, size, layout.bandLow / layout.diameter, layout.bandHigh / layout.diameter,
                            layout.psdExponent);
    } else {
        return {};
    }
    std::vector<double> field = Crop(grid, size, width, height);
    ScaleToRms(field, valid, layout.fieldRms);
    return field;
}

Case AssembleCase(Kind kind, uint64_t seed) {
    // Streams of their own, apart from the families' and from each other's
    // kinds, so that the draws of one part never shift another's.
    const uint64_t base = 16 + 8 * static_cast<uint64_t>(kind);
    Random draw(Random::Derive(seed, base));
    Random noise(Random::Derive(seed, base + 1));
    Random shifts(Random::Derive(seed, base + 2));
    Random field(Random::Derive(seed, base + 3));
    Random defects(Random::Derive(seed, base + 4));

    const bool tiny = kind == Kind::Tiny;
    const int32_t diameter = tiny ? draw.Integer(TinyDiameterMin, TinyDiameterMax) : draw.Integer(DiameterMin, DiameterMax);
    Case c;
    c.step = kind == Kind::Steps ? DrawSmallStep(draw) : DrawStep(draw);
    // The shaped apertures may be wider than the frame, which then cuts them.
    const double frameLow = kind == Kind::Aperture ? 0.75 : 1.06;
    c.width = static_cast<int32_t>(std::ceil(diameter * draw.Uniform(frameLow, 1.12))) + 4;
    c.height = static_cast<int32_t>(std::ceil(diameter * draw.Uniform(frameLow, 1.12))) + 4;
    c.layout = DrawLayout(draw, Family::Standard, diameter, c.width, c.height);
    Layout& layout = c.layout;
    if (kind == Kind::Turbulence) layout.vaneCount = draw.Integer(3, 6);
    if (tiny) layout.vaneWidth = std::fmax(layout.vaneWidth, TinyMinVanePixels);
    if (kind == Kind::MidFrequency)
        for (size_t j = FirstHigherTerm; j < layout.zernike.size(); ++j) layout.zernike[j] = 0.0;

    std::vector<uint8_t> valid;
    if (kind == Kind::Aperture) {
        const double shiftColumn = draw.Uniform(-0.12, 0.12) * diameter;
        const double shiftRow = draw.Uniform(-0.12, 0.12) * diameter;
        layout.centreColumn += shiftColumn;
        layout.centreRow += shiftRow;
        for (Disc& d : layout.dust) {
            d.column += shiftColumn;
            d.row += shiftRow;
        }
        DrawShapedAperture(draw, layout);
        valid = ShapedApertureMask(layout, c.width, c.height);
    } else {
        valid = ApertureMask(layout, c.width, c.height);
    }
    if (kind == Kind::Spikes) AddDropouts(defects, layout, c.width, c.height, valid);

    std::vector<double> surface = SmoothSurface(layout, c.width, c.height);
    const std::vector<double> extra = DrawField(kind, field, layout, c.width, c.height, valid);
    for (size_t i = 0; i < extra.size(); ++i) surface[i] += extra[i];
    if (kind == Kind::Spikes) AddSteepStrips(defects, layout, c.width, c.height, StripSlope, surface);
    LimitSlopeOverData(layout, surface, c.width, c.height, valid, MaxSlopeWavesPerPixel);

    const int32_t piston = draw.Integer(-MaxPiston, MaxPiston);
    const size_t pixels = surface.size();
    c.surface.resize(pixels);
    c.truth.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const double n = layout.noise * noise.Normal();
        c.surface[i] = Quantise(surface[i], c.step, piston);
        c.truth[i] = valid[i] ? Quantise(surface[i] + n, c.step, piston) : TSQ_INVALID_PHASE;
    }
    if (kind == Kind::Spikes) AddOutliers(defects, layout, c.width, c.height, c.step, valid, c.truth);

    c.labels = LabelRegions(valid, c.width, c.height, c.regionSizes);
    c.regionSteps = kind == Kind::Joined ? std::vector<int32_t>(c.regionSizes.size(), 0) : DrawShifts(shifts, c);
    Scramble(c);
    return c;
}

}  // namespace

const char* KindName(Kind kind) { return KindNames[static_cast<size_t>(kind)]; }

bool KindByName(const std::string& name, Kind& kind) {
    for (Kind k : AllKinds)
        if (name == KindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

Case MakeKindCase(Kind kind, uint64_t seed) {
    Parameters parameters;
    switch (kind) {
        case Kind::Standard: parameters.family = Family::Standard; return MakeCase(seed, parameters);
        case Kind::Hard: parameters.family = Family::Hard; return MakeCase(seed, parameters);
        case Kind::Steep: parameters.family = Family::Steep; return MakeCase(seed, parameters);
        default: return AssembleCase(kind, seed);
    }
}

}  // namespace tsq::synth
