/*
 * Spoils a drawn aperture and its surface in three steps that share the layout and the caller's
 * random stream. AddDropouts clears mask pixels and so comes before the mask decides which pixels
 * hold data; AddSteepStrips bends the surface while it is still in waves; AddOutliers shifts the
 * quantised counts of valid pixels. Each step records what it did in the layout. Moving or adding
 * a draw changes everything drawn after it from the same stream.
 */
#include "synth/MapDefects.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "synth/ApertureMask.h"
#include "synth/PortableMath.h"

namespace tsq::synth {
namespace {

constexpr double MinOutlierWaves = 0.3;
constexpr double MaxOutlierWaves = 2.5;

// A point of the aperture's annulus, area-uniform.
void PointOnAperture(Random& random, const Layout& layout, double& column, double& row) {
    const double o = layout.obscuration;
    // The square root makes equal areas equally likely: with no obscuration, a draw of 0.25 gives
    // half the outer radius, which encloses a quarter of the disc.
    const double r = 0.5 * layout.diameter * std::sqrt(random.Uniform(o * o, 1.0));
    const double a = random.Uniform(0.0, 2.0 * Pi);
    column = layout.centreColumn + r * PortableCos(a);
    row = layout.centreRow + r * PortableSin(a);
}

int32_t OutlierCounts(Random& random, int32_t step) {
    const double waves = random.Uniform(MinOutlierWaves, MaxOutlierWaves);
    const double sign = random.Chance(0.5) ? 1.0 : -1.0;
    // Rounds to the nearest count, halves upwards: 1.25 waves at step 2 become 3 counts, but -1.25
    // waves become -2.
    return static_cast<int32_t>(std::floor(sign * waves * step + 0.5));
}

}  // namespace

void AddDropouts(Random& random, Layout& layout, int32_t width, int32_t height, std::vector<uint8_t>& mask) {
    const int32_t patches = random.Integer(1, 6);
    // The floor of 3 px keeps this above the 2 px lower bound of the radius draw on small
    // apertures.
    const double largest = std::fmax(3.0, 0.04 * layout.diameter);
    // A scratch layout carries the discs to ApplyDust, so that layout.dust keeps only the dust
    // drawn with the aperture.
    Layout holes;
    for (int32_t p = 0; p < patches; ++p) {
        double column = 0.0, row = 0.0;
        PointOnAperture(random, layout, column, row);
        const int32_t discs = random.Integer(2, 4);
        for (int32_t d = 0; d < discs; ++d) {
            Disc disc;
            disc.radius = random.Uniform(2.0, largest);
            disc.column = column + random.Uniform(-disc.radius, disc.radius);
            disc.row = row + random.Uniform(-disc.radius, disc.radius);
            holes.dust.push_back(disc);
        }
    }
    ApplyDust(holes, width, height, mask);
    layout.dropouts = patches;
}

void AddSteepStrips(Random& random, Layout& layout, int32_t width, int32_t height, double maxSlope,
                    std::vector<double>& surface) {
    const VaneSet vanes(layout);
    struct Strip {
        int32_t vane;
        double side;      // +1: the edge at +half width, -1: the other
        double width;     // pixels
        double amplitude; // waves, either sign
    };
    std::vector<Strip> strips;
    for (int32_t v = 0; v < vanes.Count(); ++v)
        for (double side : {-1.0, 1.0}) {
            if (!random.Chance(0.5)) continue;
            // The amplitude is set after the width because the slope depends on both: for width 4
            // and maxSlope 0.2 it reaches at most 0.4 waves, and 2 * 0.4 / 4 gives 0.2 again.
            Strip s{v, side, random.Uniform(2.0, 6.0), 0.0};
            // a (1 - d/w)^2 is steepest at the edge: 2 a / w.
            s.amplitude = (random.Chance(0.5) ? 1.0 : -1.0) * random.Uniform(0.3, 1.0) * maxSlope * 0.5 * s.width;
            strips.push_back(s);
        }
    layout.steepStrips = static_cast<int32_t>(strips.size());
    if (strips.empty()) return;
    // The strip fades in from the vane's root, so that it leaves no edge of
    // its own where the vane starts on open aperture.
    const double taper = 0.15 * 0.5 * layout.diameter;
    for (int32_t r = 0; r < height; ++r) {
        const double dy = r - layout.centreRow;
        for (int32_t c = 0; c < width; ++c) {
            const double dx = c - layout.centreColumn;
            for (const Strip& s : strips) {
                double along = 0.0, across = 0.0;
                vanes.Coordinates(s.vane, dx, dy, along, across);
                // Distance outside the chosen edge; side mirrors the vane, so half width 3, side
                // -1 and across -5 give d = 2.
                const double d = s.side * across - vanes.HalfWidth();
                if (along <= 0.0 || d <= 0.0 || d >= s.width) continue;
                const double t = 1.0 - d / s.width;
                // Strips that overlap add up. For a diameter of 200 the taper is 15 px, so 6 px
                // from the root the ramp has 0.4 of its height.
                surface[static_cast<size_t>(r) * width + c] += s.amplitude * t * t * std::fmin(1.0, along / taper);
            }
        }
    }
}

void AddOutliers(Random& random, Layout& layout, int32_t width, int32_t height, int32_t step,
                 const std::vector<uint8_t>& mask, std::vector<int32_t>& truth) {
    auto at = [&](int32_t c, int32_t r) { return static_cast<size_t>(r) * width + c; };
    auto valid = [&](int32_t c, int32_t r) { return c >= 0 && r >= 0 && c < width && r < height && mask[at(c, r)]; };
    const int32_t spikes = random.Integer(5, 60);
    int32_t placed = 0;
    // The cap on attempts ends the loop even when the mask has hardly any valid pixels; fewer
    // spikes than drawn may then be placed.
    for (int32_t attempt = 0; attempt < 4 * spikes && placed < spikes; ++attempt) {
        double column = 0.0, row = 0.0;
        PointOnAperture(random, layout, column, row);
        // Rounding with floor sends column -0.7 to -1, which valid() rejects, where a plain cast
        // would pull it onto column 0.
        const int32_t c = static_cast<int32_t>(std::floor(column + 0.5)), r = static_cast<int32_t>(std::floor(row + 0.5));
        const int32_t counts = OutlierCounts(random, step);
        if (!valid(c, r)) continue;
        truth[at(c, r)] += counts;
        ++placed;
    }
    layout.spikes = placed;

    const int32_t patches = random.Integer(1, 10);
    int32_t patchesPlaced = 0;
    for (int32_t p = 0; p < patches; ++p) {
        double column = 0.0, row = 0.0;
        PointOnAperture(random, layout, column, row);
        const int32_t c0 = static_cast<int32_t>(std::floor(column + 0.5)), r0 = static_cast<int32_t>(std::floor(row + 0.5));
        const int32_t side = random.Integer(2, 3);
        const int32_t counts = OutlierCounts(random, step);
        bool any = false;
        // The drawn point is the patch's low corner. Pixels without data are skipped to keep their
        // invalid marker, and a patch counts once if at least one pixel moved.
        for (int32_t r = r0; r < r0 + side; ++r)
            for (int32_t c = c0; c < c0 + side; ++c)
                if (valid(c, r)) {
                    truth[at(c, r)] += counts;
                    any = true;
                }
        patchesPlaced += any;
    }
    layout.outlierPatches = patchesPlaced;
}

}  // namespace tsq::synth
