/*
 * Evaluates a layout's smooth terms at every pixel, then limits the steepest step between
 * neighbours. The terms are summed first; a limiting pass measures that surface and hands its
 * steepest step to one shared scaling routine. Each term is linear in its own amplitude, so
 * multiplying the surface and the amplitudes by one factor keeps the layout a true description of
 * the surface.
 */
#include "synth/SmoothSurface.h"
#include "synth/StrictArithmetic.h"

#include <cmath>

#include "synth/PortableMath.h"
#include "synth/Zernike.h"

namespace tsq::synth {
namespace {

// Falls quadratically from 0 at edgeStart to -edgeRoll at rho = 1, and goes on falling beyond it.
// With edgeStart 0.9 and edgeRoll 0.4, rho 0.95 gives t = 0.5 and a height of -0.1.
double TurnedDownEdge(const Layout& layout, double rho) {
    // With the default edgeStart of 1 the division below would be by zero; a zero edgeRoll returns
    // before reaching it.
    if (layout.edgeRoll == 0.0 || rho <= layout.edgeStart) return 0.0;
    const double t = (rho - layout.edgeStart) / (1.0 - layout.edgeStart);
    return -layout.edgeRoll * t * t;
}

// A ripple wave as a * sin(kx dx + ky dy + phase).
struct PlaneWave {
    double kx, ky, amplitude, phase;
};

// Works out each wave's direction once, so that a pixel costs one sine per wave. A period of 20
// pixels gives k of about 0.314 radians per pixel; the period must not be 0.
std::vector<PlaneWave> PlaneWaves(const Layout& layout) {
    std::vector<PlaneWave> waves;
    for (const RippleWave& w : layout.ripple) {
        const double k = 2.0 * Pi / w.period;
        waves.push_back({k * PortableCos(w.direction), k * PortableSin(w.direction), w.amplitude, w.phase});
    }
    return waves;
}

// Scales the surface and every smooth term of the layout down together when
// the steepest step found exceeds maxStep.
void ScaleSlope(Layout& layout, std::vector<double>& surface, double steepest, double maxStep) {
    // Steps shrink in proportion to the surface: a steepest step of 0.8 against a limit of 0.4
    // gives 0.5.
    const double scale = steepest > maxStep ? maxStep / steepest : 1.0;
    if (scale < 1.0) {
        for (double& v : surface) v *= scale;
        for (double& z : layout.zernike) z *= scale;
        for (RippleWave& w : layout.ripple) w.amplitude *= scale;
        layout.edgeRoll *= scale;
    }
    // Written even when nothing was scaled, since LimitSlopeOverData reads it back straight
    // afterwards.
    layout.slopeScale = scale;
}

}  // namespace

std::vector<double> SmoothSurface(const Layout& layout, int32_t width, int32_t height) {
    const ZernikeSum zernike(layout.zernike.data(), static_cast<int32_t>(layout.zernike.size()));
    const std::vector<PlaneWave> ripple = PlaneWaves(layout);
    const double radius = 0.5 * layout.diameter;
    std::vector<double> surface(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r) {
        const double dy = r - layout.centreRow;
        for (int32_t c = 0; c < width; ++c) {
            const double dx = c - layout.centreColumn;
            // The Zernike terms and the edge take coordinates in units of the outer radius, while
            // the ripple below takes dx and dy in pixels.
            const double x = dx / radius, y = dy / radius;
            double v = zernike(x, y) + TurnedDownEdge(layout, std::sqrt(x * x + y * y));
            for (const PlaneWave& w : ripple) v += w.amplitude * PortableSin(w.kx * dx + w.ky * dy + w.phase);
            surface[static_cast<size_t>(r) * width + c] = v;
        }
    }
    return surface;
}

void LimitSlope(Layout& layout, std::vector<double>& surface, int32_t width, int32_t height,
                double maxStep) {
    const double radius = 0.5 * layout.diameter;
    // Tests the outer circle and not the mask, so steps under vanes and the obscuration count too.
    auto inside = [&](int32_t c, int32_t r) {
        const double dx = c - layout.centreColumn, dy = r - layout.centreRow;
        return dx * dx + dy * dy <= radius * radius;
    };
    double steepest = 0.0;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            if (!inside(c, r)) continue;
            const double v = surface[static_cast<size_t>(r) * width + c];
            // Looking only right and down meets each pair of 4-neighbours once.
            if (c + 1 < width && inside(c + 1, r))
                steepest = std::fmax(steepest, std::fabs(surface[static_cast<size_t>(r) * width + c + 1] - v));
            if (r + 1 < height && inside(c, r + 1))
                steepest = std::fmax(steepest, std::fabs(surface[static_cast<size_t>(r + 1) * width + c] - v));
        }
    ScaleSlope(layout, surface, steepest, maxStep);
}

void LimitSlopeOverData(Layout& layout, std::vector<double>& surface, int32_t width, int32_t height,
                        const std::vector<uint8_t>& valid, double maxStep) {
    double steepest = 0.0;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const size_t i = static_cast<size_t>(r) * width + c;
            // A pair needs data on both sides, so a jump next to an empty pixel does not force any
            // scaling.
            if (!valid[i]) continue;
            if (c + 1 < width && valid[i + 1]) steepest = std::fmax(steepest, std::fabs(surface[i + 1] - surface[i]));
            if (r + 1 < height && valid[i + static_cast<size_t>(width)])
                steepest = std::fmax(steepest, std::fabs(surface[i + static_cast<size_t>(width)] - surface[i]));
        }
    ScaleSlope(layout, surface, steepest, maxStep);
    // Must follow ScaleSlope, which sets the factor for this surface.
    layout.fieldRms *= layout.slopeScale;
}

}  // namespace tsq::synth
