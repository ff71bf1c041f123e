#include "synth/LayoutDraw.h"
#include "synth/StrictArithmetic.h"

#include <array>
#include <cmath>

#include "synth/PortableMath.h"
#include "synth/Zernike.h"

namespace tsq::synth {
namespace {

// What separates the two families. Everything else is drawn alike.
struct FamilyRanges {
    double maxVaneWidth;   // over D
    double maxComa;
    double maxSpherical;
    double maxHigherTerms; // total amplitude shared by Z10..Z36
    double maxNoise;
    bool ripple;
    bool turnedEdge;
    bool specks;
};

constexpr FamilyRanges StandardRanges{0.04, 1.0, 0.8, 0.25, 0.03, false, false, false};
constexpr FamilyRanges HardRanges{0.08, 2.0, 1.5, 0.6, 0.06, true, true, true};
// The steep family's terms are drawn with the hard family's share of coma,
// spherical and higher terms, then scaled to the drawn departure.
constexpr FamilyRanges SteepRanges{0.04, 2.0, 1.5, 0.6, 0.03, false, false, false};
constexpr double MinDeparture = 5.0;
constexpr double MaxDeparture = 20.0;
constexpr double MaxSteepObscuration = 0.4;

constexpr double MinVaneWidth = 0.004;      // over D
constexpr double MaxCentreOffset = 0.03;    // over D
constexpr double TiltAndPower = 6.0;
constexpr double MaxAstigmatism = 1.5;
constexpr double MinNoise = 0.002;

void DrawZernike(Random& random, const FamilyRanges& ranges, Layout& layout) {
    auto& z = layout.zernike;
    z[1] = random.Uniform(-TiltAndPower, TiltAndPower);
    z[2] = random.Uniform(-TiltAndPower, TiltAndPower);
    z[3] = random.Uniform(-TiltAndPower, TiltAndPower);
    // Astigmatism and coma at any orientation: a magnitude and an angle.
    const double astigmatism = random.Uniform(0.0, MaxAstigmatism);
    const double astigmatismAngle = random.Uniform(0.0, Pi);
    z[4] = astigmatism * PortableCos(2.0 * astigmatismAngle);
    z[5] = astigmatism * PortableSin(2.0 * astigmatismAngle);
    const double coma = random.Uniform(0.0, ranges.maxComa);
    const double comaAngle = random.Uniform(0.0, 2.0 * Pi);
    z[6] = coma * PortableCos(comaAngle);
    z[7] = coma * PortableSin(comaAngle);
    z[8] = random.Uniform(-ranges.maxSpherical, ranges.maxSpherical);
    // The higher terms share one budget: their absolute amplitudes add up to
    // it, so no combination of them can exceed it anywhere on the circle.
    const double budget = random.Uniform(0.0, ranges.maxHigherTerms);
    double weights[36] = {};
    double total = 0.0;
    for (size_t j = 9; j < z.size(); ++j) {
        weights[j] = random.Normal();
        total += std::fabs(weights[j]);
    }
    for (size_t j = 9; j < z.size(); ++j) z[j] = total > 0.0 ? budget * weights[j] / total : 0.0;
}

void DrawRipple(Random& random, Layout& layout) {
    const double d = layout.diameter;
    const int32_t waves = random.Integer(1, 3);
    for (int32_t i = 0; i < waves; ++i) {
        RippleWave w;
        w.amplitude = random.Uniform(0.01, 0.05);
        w.period = random.Uniform(std::fmax(d / 25.0, 8.0), std::fmax(d / 6.0, 12.0));
        w.direction = random.Uniform(0.0, Pi);
        w.phase = random.Uniform(0.0, 2.0 * Pi);
        layout.ripple.push_back(w);
    }
}

// Peak-to-valley of every term but piston and tilt, over the annulus
// between the obscuration and the rim, on a grid of points.
double Departure(const Layout& layout) {
    std::array<double, 36> terms = layout.zernike;
    terms[0] = terms[1] = terms[2] = 0.0;
    const ZernikeSum sum(terms.data(), static_cast<int32_t>(terms.size()));
    constexpr int32_t Grid = 65;
    double low = 0.0, high = 0.0;
    bool any = false;
    for (int32_t i = 0; i < Grid; ++i)
        for (int32_t j = 0; j < Grid; ++j) {
            const double x = -1.0 + 2.0 * i / (Grid - 1), y = -1.0 + 2.0 * j / (Grid - 1);
            const double rho2 = x * x + y * y;
            if (rho2 > 1.0 || rho2 < layout.obscuration * layout.obscuration) continue;
            const double v = sum(x, y);
            low = any ? std::fmin(low, v) : v;
            high = any ? std::fmax(high, v) : v;
            any = true;
        }
    return high - low;
}

// Scales every term but piston and tilt so that their departure is `target`.
void ScaleToDeparture(Layout& layout, double target) {
    const double drawn = Departure(layout);
    if (!(drawn > 0.0)) return;
    for (size_t j = 3; j < layout.zernike.size(); ++j) layout.zernike[j] *= target / drawn;
    layout.departure = target;
}

}  // namespace

Layout DrawLayout(Random& random, Family family, double diameter, int32_t width, int32_t height) {
    const bool steep = family == Family::Steep;
    const FamilyRanges& ranges = family == Family::Hard ? HardRanges : steep ? SteepRanges : StandardRanges;
    Layout layout;
    layout.diameter = diameter;

    const double offset = random.Uniform(0.0, MaxCentreOffset) * diameter;
    const double offsetAngle = random.Uniform(0.0, 2.0 * Pi);
    layout.centreColumn = (width - 1) * 0.5 + offset * PortableCos(offsetAngle);
    layout.centreRow = (height - 1) * 0.5 + offset * PortableSin(offsetAngle);

    if (steep) {
        layout.obscuration = random.Uniform(0.0, MaxSteepObscuration);
        layout.vaneCount = random.Integer(3, 8);
    } else {
        layout.obscuration = random.Chance(0.2) ? 0.0 : random.Uniform(0.12, 0.45);
        const int32_t vaneCounts[3] = {3, 4, 6};
        layout.vaneCount = vaneCounts[random.Integer(0, 2)];
    }
    layout.vaneKind =
        layout.obscuration > 0.0 && random.Chance(0.4) ? VaneKind::Tangent : VaneKind::Radial;
    layout.vaneWidth = random.Uniform(MinVaneWidth, ranges.maxVaneWidth) * diameter;
    layout.vaneAngle = random.Uniform(0.0, 2.0 * Pi);

    // Dust anywhere on the open annulus, area-uniform.
    const int32_t dust = random.Integer(0, 5);
    for (int32_t i = 0; i < dust; ++i) {
        Disc disc;
        disc.radius = random.Uniform(1.0, 4.0);
        const double r = 0.5 * diameter *
                         std::sqrt(random.Uniform(layout.obscuration * layout.obscuration, 1.0));
        const double a = random.Uniform(0.0, 2.0 * Pi);
        disc.column = layout.centreColumn + r * PortableCos(a);
        disc.row = layout.centreRow + r * PortableSin(a);
        layout.dust.push_back(disc);
    }

    layout.noise = random.Uniform(MinNoise, ranges.maxNoise);
    DrawZernike(random, ranges, layout);
    if (steep) ScaleToDeparture(layout, random.Uniform(MinDeparture, MaxDeparture));
    if (ranges.ripple) DrawRipple(random, layout);
    if (ranges.turnedEdge) {
        layout.edgeRoll = random.Uniform(0.1, 0.8);
        layout.edgeStart = random.Uniform(0.85, 0.95);
    }
    if (ranges.specks) layout.speckCount = random.Integer(2, 8);
    return layout;
}

}  // namespace tsq::synth
