#include "synth/ShapedAperture.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "synth/ApertureMask.h"
#include "synth/PortableMath.h"

namespace tsq::synth {
namespace {

constexpr double Sqrt3 = 1.73205080756887729353;
constexpr double MinVaneWidth = 0.004;  // over D
constexpr double MaxVaneWidth = 0.04;
// Narrower than this a vane would leave diagonal gaps for a region to leak
// through; wider, each point stamped below covers the pixel nearest to it.
constexpr double MinVanePixels = 1.5;
constexpr double StampSpacing = 0.5;  // pixels between the points stamped along a vane

// The point `t` along a vane path, as an offset from the aperture's centre.
void PointAlong(const VanePath& path, double t, double& dx, double& dy) {
    if (path.curvature == 0.0) {
        dx = path.startColumn + t * PortableCos(path.heading);
        dy = path.startRow + t * PortableSin(path.heading);
        return;
    }
    // The heading turns by curvature * t; the position is its integral.
    const double k = path.curvature, h = path.heading;
    dx = path.startColumn + (PortableSin(h + k * t) - PortableSin(h)) / k;
    dy = path.startRow + (PortableCos(h) - PortableCos(h + k * t)) / k;
}

// Clears every pixel within `radius` of the point (column, row).
void Stamp(double column, double row, double radius, int32_t width, int32_t height, std::vector<uint8_t>& mask) {
    const int32_t r0 = std::max(0, static_cast<int32_t>(std::floor(row - radius)));
    const int32_t r1 = std::min(height - 1, static_cast<int32_t>(std::ceil(row + radius)));
    const int32_t c0 = std::max(0, static_cast<int32_t>(std::floor(column - radius)));
    const int32_t c1 = std::min(width - 1, static_cast<int32_t>(std::ceil(column + radius)));
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            const double dx = c - column, dy = r - row;
            if (dx * dx + dy * dy <= radius * radius) mask[static_cast<size_t>(r) * width + c] = 0;
        }
}

}  // namespace

bool InsideOutline(const Layout& layout, double dx, double dy) {
    const double radius = 0.5 * layout.diameter;
    const double c = PortableCos(layout.outlineRotation), s = PortableSin(layout.outlineRotation);
    const double u = dx * c + dy * s, v = -dx * s + dy * c;
    const double ratio = layout.outlineRatio;
    switch (layout.outline) {
        case Outline::Circle:
            return u * u + v * v <= radius * radius;
        case Outline::Ellipse: {
            const double a = radius, b = ratio * radius;
            return (u * u) / (a * a) + (v * v) / (b * b) <= 1.0;
        }
        case Outline::Rectangle: {
            // Corners on the outer circle.
            const double a = radius / std::sqrt(1.0 + ratio * ratio), b = ratio * a;
            return std::fabs(u) <= a && std::fabs(v) <= b;
        }
        case Outline::Hexagon: {
            // Corners on the outer circle, one of them along the rotation.
            const double au = std::fabs(u), av = std::fabs(v);
            return av <= 0.5 * Sqrt3 * radius && Sqrt3 * au + av <= Sqrt3 * radius;
        }
    }
    return false;
}

void DrawShapedAperture(Random& random, Layout& layout) {
    const double radius = 0.5 * layout.diameter;
    layout.outline = static_cast<Outline>(random.Integer(0, 3));
    layout.outlineRatio = layout.outline == Outline::Ellipse || layout.outline == Outline::Rectangle
                              ? random.Uniform(0.55, 0.95)
                              : 1.0;
    layout.outlineRotation = random.Uniform(0.0, Pi);
    layout.obscuration = random.Chance(0.5) ? random.Uniform(0.12, 0.4) : 0.0;
    layout.vaneWidth = std::fmax(MinVanePixels, random.Uniform(MinVaneWidth, MaxVaneWidth) * layout.diameter);

    const double hub = layout.obscuration * radius;
    const int32_t vanes = random.Integer(2, 6);
    const bool curved = random.Chance(0.4);
    // A curved spider turns all its vanes the same way, so that it stays
    // symmetric under a turn by one vane.
    const double curvature = (random.Chance(0.5) ? 1.0 : -1.0) * random.Uniform(0.5, 1.5) / radius;
    const double base = random.Uniform(0.0, 2.0 * Pi);
    layout.vanePaths.clear();
    for (int32_t i = 0; i < vanes; ++i) {
        VanePath path;
        path.heading = base + 2.0 * Pi * i / vanes + random.Uniform(-0.15, 0.15);
        const double ux = PortableCos(path.heading), uy = PortableSin(path.heading);
        if (curved) {
            path.curvature = curvature;
            path.startColumn = hub * ux;
            path.startRow = hub * uy;
            path.length = 2.0 * radius;
        } else {
            // The vane's line passes `miss` from the centre; it starts inside
            // the obscuration, or short of the centre so that the vanes cross
            // there when there is none.
            const double miss = hub > 0.0 ? random.Uniform(-0.8, 0.8) * hub : random.Uniform(-0.3, 0.3) * radius;
            const double start = hub > 0.0 ? std::sqrt(hub * hub - miss * miss) - 1.0
                                           : -random.Uniform(0.05, 0.25) * radius;
            path.startColumn = -miss * uy + start * ux;
            path.startRow = miss * ux + start * uy;
            path.length = 2.4 * radius;
        }
        layout.vanePaths.push_back(path);
    }
    layout.vaneCount = vanes;
}

std::vector<uint8_t> ShapedApertureMask(const Layout& layout, int32_t width, int32_t height) {
    const double inner = 0.5 * layout.diameter * layout.obscuration;
    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t r = 0; r < height; ++r) {
        const double dy = r - layout.centreRow;
        for (int32_t c = 0; c < width; ++c) {
            const double dx = c - layout.centreColumn;
            if (dx * dx + dy * dy <= inner * inner || !InsideOutline(layout, dx, dy)) continue;
            mask[static_cast<size_t>(r) * width + c] = 1;
        }
    }
    const double stampRadius = std::fmax(0.5 * layout.vaneWidth, 0.75);
    for (const VanePath& path : layout.vanePaths)
        for (double t = 0.0; t <= path.length; t += StampSpacing) {
            double dx = 0.0, dy = 0.0;
            PointAlong(path, t, dx, dy);
            Stamp(layout.centreColumn + dx, layout.centreRow + dy, stampRadius, width, height, mask);
        }
    DropSlivers(mask, width, height);
    ApplyDust(layout, width, height, mask);
    return mask;
}

}  // namespace tsq::synth
