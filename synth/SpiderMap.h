#pragma once
// Synthetic spider maps of a telescope-like test aperture, for tests, the
// demo and the accuracy benchmark. Never linked into the shared library.
#include <array>
#include <cstdint>
#include <vector>

namespace tsq::synth {

// Standard and Hard draw apertures 150 to 2000 px across; Steep draws small
// ones (120 to 300 px) whose surface departs from a plane by 5 to 20 waves,
// with 3 to 8 vanes and an obscuration of 0 to 0.4.
enum class Family { Standard, Hard, Steep };

struct Parameters {
    Family family = Family::Standard;
    // Outer diameter in pixels; 0 draws one from the family's range.
    int32_t diameter = 0;
    // Step (counts per wave); 0 draws one from the family's range.
    int32_t step = 0;
    // A ragged aperture edge, as a low-modulation rim gives: each valid
    // pixel within `raggedBand` pixels of the outer circle is dropped with
    // probability `raggedFraction`. 0 keeps the edge whole.
    double raggedFraction = 0.0;
    double raggedBand = 3.0;
};

enum class VaneKind { Radial, Tangent };

// A dust dropout: no data within `radius` of its centre.
struct Disc {
    double column = 0.0;
    double row = 0.0;
    double radius = 0.0;
};

// One plane wave of the mid-spatial ripple.
struct RippleWave {
    double amplitude = 0.0;
    double period = 0.0;     // pixels
    double direction = 0.0;  // radians
    double phase = 0.0;      // radians
};

// The edge of the aperture, inscribed in its outer circle.
enum class Outline { Circle, Ellipse, Rectangle, Hexagon };

// One vane of a shaped aperture: a path from `start` (an offset from the
// aperture's centre, in pixels) leaving at `heading` and turning at
// `curvature` radians per pixel (0 for a straight vane) over `length`
// pixels.
struct VanePath {
    double startColumn = 0.0;
    double startRow = 0.0;
    double heading = 0.0;
    double curvature = 0.0;
    double length = 0.0;
};

// What was drawn for one case, so that a report can sort failures by class.
// Lengths in pixels, angles in radians, surface amplitudes in waves.
struct Layout {
    double diameter = 0.0;
    double centreColumn = 0.0;
    double centreRow = 0.0;
    double obscuration = 0.0;  // diameter of the central obscuration over D; 0 for none
    int32_t vaneCount = 0;
    VaneKind vaneKind = VaneKind::Radial;
    double vaneWidth = 0.0;
    double vaneAngle = 0.0;    // direction of the first vane; the others follow evenly
    std::vector<Disc> dust;
    int32_t speckCount = 0;    // isolated valid pixels left inside the vanes
    double noise = 0.0;        // standard deviation of the white noise
    std::array<double, 36> zernike{};  // fringe terms Z1..Z36 at [0]..[35], over the outer circle
    std::vector<RippleWave> ripple;
    double edgeRoll = 0.0;     // how far the edge has turned down at the rim
    double edgeStart = 1.0;    // radius, over D/2, where it starts to turn down
    // Below 1 when the drawn surface was too steep for a host to have
    // unwrapped it, and every smooth term above was scaled down by this factor.
    double slopeScale = 1.0;
    // Steep family: the peak-to-valley over the aperture, in waves, of every
    // term but piston and tilt, as drawn (before any slope scale); 0 else.
    double departure = 0.0;
    // The ragged edge as drawn: the fraction of the outer band dropped and
    // the band's width; 0 and 0 for a whole edge.
    double raggedFraction = 0.0;
    double raggedBand = 0.0;

    // The kinds of MapKind.h beyond the three families draw these; the
    // families leave them as they are here.
    Outline outline = Outline::Circle;
    double outlineRatio = 1.0;     // minor over major axis of an ellipse or a rectangle
    double outlineRotation = 0.0;  // direction of the major axis, or of a hexagon's corner
    // When not empty, the vanes: vaneCount, vaneKind and vaneAngle are unused.
    std::vector<VanePath> vanePaths;
    // RMS over the valid pixels, in waves, of the turbulence screen or the
    // mid-frequency field, after the slope scale; 0 for none.
    double fieldRms = 0.0;
    double outerScale = 0.0;       // of the turbulence, in pixels
    // The mid-frequency band, in cycles over D, and its PSD's power of f.
    double bandLow = 0.0;
    double bandHigh = 0.0;
    double psdExponent = 0.0;
    int32_t spikes = 0;            // single pixels far off the surface
    int32_t outlierPatches = 0;    // small groups of pixels off it together
    int32_t steepStrips = 0;       // vane edges the surface climbs steeply towards
    int32_t dropouts = 0;          // patches without data
};

// One generated map. Every vector is row-major, width x height.
struct Case {
    int32_t width = 0;
    int32_t height = 0;
    int32_t step = 0;
    std::vector<int32_t> truth;      // the continuous surface, quantised; no data = TSQ_INVALID_PHASE
    std::vector<int32_t> scrambled;  // truth with each region moved by whole steps
    std::vector<int32_t> labels;     // 4-connected region of each pixel, -1 where no data
    std::vector<int32_t> regionSteps;  // whole steps added to region i
    std::vector<int32_t> regionSizes;  // pixels of region i
    // The smooth surface without noise, quantised like the truth, at every
    // pixel of the frame whether or not it holds data.
    std::vector<int32_t> surface;
    Layout layout;
};

// Same seed and parameters, same case, on every machine.
Case MakeCase(uint64_t seed, const Parameters& parameters);

// How a result compares with the truth, region by region. A region is joined
// when result - truth is the same whole multiple of the step on all its
// pixels and that multiple is the one most pixels share.
struct Score {
    int32_t regions = 0;
    int32_t regionsJoined = 0;
    int32_t largeRegions = 0;        // regions of 50 px or more
    int32_t largeRegionsJoined = 0;
    int64_t pixelsMisjoined = 0;
    std::vector<bool> joined;        // per region
    // The whole multiple of the step that most pixels share.
    int64_t commonSteps = 0;
    // Per region: how many steps it lies off the common multiple, when it is
    // off by one whole multiple on all its pixels; NotWholeSteps otherwise.
    std::vector<int64_t> stepsOff;
    static constexpr int64_t NotWholeSteps = INT64_MIN;
    bool AllJoined() const { return regionsJoined == regions; }
    bool AllLargeJoined() const { return largeRegionsJoined == largeRegions; }
};

constexpr int32_t LargeRegionPixels = 50;

Score Judge(const Case& c, const std::vector<int32_t>& result);

}  // namespace tsq::synth
