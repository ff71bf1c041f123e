/*
 * Paints an aperture as a row-by-row byte mask, 1 for a pixel let through and 0 for a dark one.
 * VaneSet gives each vane its own frame: ApertureMask uses it to darken pixels, AddSpecks to find
 * places inside a vane. ApertureMask drops slivers before it applies dust. AddSpecks and RagEdge
 * edit an existing mask and read its current contents, so the order of these calls changes the
 * result.
 */
#include "synth/ApertureMask.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>
#include <cmath>

#include "synth/PortableMath.h"
#include "synth/RegionLabels.h"

namespace tsq::synth {
namespace {

// Where a tangent vane leaves the obscuration, the far side of the vane and
// the obscuration's rim meet at a narrow angle, and the pixel grid cuts the
// tip of that wedge into a few isolated pixels. They belong to the sampling,
// not to the aperture, so they are dark: every piece that the circle, the
// obscuration and the vanes leave is a sector of the aperture or nothing.
// (Dust and the hard family's specks come later and may leave small regions
// on purpose.)
constexpr int32_t SliverFraction = 100;  // of the largest piece

}  // namespace

void DropSlivers(std::vector<uint8_t>& mask, int32_t width, int32_t height) {
    std::vector<int32_t> sizes;
    const std::vector<int32_t> pieces = LabelRegions(mask, width, height, sizes);
    const int32_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    // The labels were taken before any pixel is cleared, so clearing here cannot change a piece's
    // size. With a largest piece of 5000 pixels, one of 49 goes (4900 < 5000) and one of 50 stays.
    for (size_t i = 0; i < mask.size(); ++i)
        if (pieces[i] >= 0 && sizes[static_cast<size_t>(pieces[i])] * SliverFraction < largest) mask[i] = 0;
}

VaneSet::VaneSet(const Layout& layout) : halfWidth_(0.5 * layout.vaneWidth) {
    const double obscurationRadius = 0.5 * layout.obscuration * layout.diameter;
    for (int32_t i = 0; i < layout.vaneCount; ++i) {
        // The vanes share the full turn evenly: four vanes from angle 0 point at 0, 90, 180 and
        // 270 degrees. Angles run from the column axis towards growing rows.
        const double angle = layout.vaneAngle + 2.0 * Pi * i / layout.vaneCount;
        const double c = PortableCos(angle), s = PortableSin(angle);
        if (layout.vaneKind == VaneKind::Tangent) {
            // Touches the obscuration at `angle` and leaves it at right angles
            // to that radius.
            vanes_.push_back({-s, c, c, s, obscurationRadius});
        } else {
            // The root is the centre itself, so the part of the strip inside the obscuration
            // darkens nothing new.
            vanes_.push_back({c, s, -s, c, 0.0});
        }
    }
}

bool VaneSet::Covers(double dx, double dy) const {
    for (const Vane& v : vanes_) {
        const double along = dx * v.ux + dy * v.uy;
        const double across = dx * v.nx + dy * v.ny - v.offset;
        // The test on `along` makes the strip one-sided; without it each vane would also darken
        // the opposite side of the aperture. Both long edges count as covered.
        if (along >= 0.0 && std::fabs(across) <= halfWidth_) return true;
    }
    return false;
}

void VaneSet::Coordinates(int32_t vane, double dx, double dy, double& along, double& across) const {
    const Vane& v = vanes_[static_cast<size_t>(vane)];
    along = dx * v.ux + dy * v.uy;
    across = dx * v.nx + dy * v.ny - v.offset;
}

// Inverse of Coordinates, since u and n are perpendicular unit vectors. For a tangent vane at
// angle 0 and an obscuration radius of 20, along 5 and across 1 give (21, 5), which Coordinates
// turns back into 5 and 1.
void VaneSet::PointOn(int32_t vane, double along, double across, double& dx, double& dy) const {
    const Vane& v = vanes_[static_cast<size_t>(vane)];
    dx = along * v.ux + (v.offset + across) * v.nx;
    dy = along * v.uy + (v.offset + across) * v.ny;
}

std::vector<uint8_t> ApertureMask(const Layout& layout, int32_t width, int32_t height) {
    const VaneSet vanes(layout);
    const double outer = 0.5 * layout.diameter;
    const double inner = outer * layout.obscuration;
    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t r = 0; r < height; ++r) {
        const double dy = r - layout.centreRow;
        for (int32_t c = 0; c < width; ++c) {
            const double dx = c - layout.centreColumn;
            const double d2 = dx * dx + dy * dy;
            // Squared distances spare a root per pixel. A pixel exactly on the outer circle is let
            // through, one exactly on the inner circle is dark.
            if (d2 > outer * outer || d2 <= inner * inner || vanes.Covers(dx, dy)) continue;
            mask[static_cast<size_t>(r) * width + c] = 1;
        }
    }
    // Slivers go first: after the dust, a small region that a disc cut off would be dropped along
    // with them.
    DropSlivers(mask, width, height);
    ApplyDust(layout, width, height, mask);
    return mask;
}

void ApplyDust(const Layout& layout, int32_t width, int32_t height, std::vector<uint8_t>& mask) {
    for (const Disc& disc : layout.dust) {
        // The box is rounded outwards and the distance test decides. A disc at row 10.5 with
        // radius 2 scans rows 8 to 13, though row 8 is 2.5 away and stays untouched. Clipping to
        // the map lets a disc lie partly or wholly outside it.
        const int32_t r0 = static_cast<int32_t>(std::floor(disc.row - disc.radius));
        const int32_t r1 = static_cast<int32_t>(std::ceil(disc.row + disc.radius));
        const int32_t c0 = static_cast<int32_t>(std::floor(disc.column - disc.radius));
        const int32_t c1 = static_cast<int32_t>(std::ceil(disc.column + disc.radius));
        for (int32_t r = std::max(r0, 0); r <= r1 && r < height; ++r)
            for (int32_t c = std::max(c0, 0); c <= c1 && c < width; ++c) {
                const double dx = c - disc.column, dy = r - disc.row;
                if (dx * dx + dy * dy <= disc.radius * disc.radius)
                    mask[static_cast<size_t>(r) * width + c] = 0;
            }
    }
}

int32_t AddSpecks(Random& random, const Layout& layout, int32_t width, int32_t height,
                  std::vector<uint8_t>& mask) {
    const VaneSet vanes(layout);
    // A speck needs a dark pixel on every side, inside the vane.
    const double room = 0.5 * layout.vaneWidth - 1.5;
    // Without vanes there is no index to draw, and a vane of width 3 or less has no room for a
    // speck. Both return before anything is drawn from `random`.
    if (vanes.Count() == 0 || room <= 0.0) return 0;
    const double outer = 0.5 * layout.diameter;
    const double inner = outer * layout.obscuration;
    int32_t placed = 0;
    // Twenty attempts per wanted speck bound the loop when few places are free, so fewer specks
    // than asked for is a normal outcome.
    for (int32_t attempt = 0; attempt < 20 * layout.speckCount && placed < layout.speckCount;
         ++attempt) {
        double dx = 0.0, dy = 0.0;
        vanes.PointOn(random.Integer(0, vanes.Count() - 1), random.Uniform(0.0, outer),
                      random.Uniform(-room, room), dx, dy);
        const int32_t c = static_cast<int32_t>(std::floor(layout.centreColumn + dx + 0.5));
        const int32_t r = static_cast<int32_t>(std::floor(layout.centreRow + dy + 0.5));
        // Keeping off the map's border keeps the 3 x 3 block read below inside the array.
        if (c < 1 || r < 1 || c >= width - 1 || r >= height - 1) continue;
        const double pdx = c - layout.centreColumn, pdy = r - layout.centreRow;
        const double d = std::sqrt(pdx * pdx + pdy * pdy);
        // Measured again at the rounded pixel, because rounding moved the drawn point.
        if (d < inner + 2.0 || d > outer - 2.0) continue;
        // The block includes the pixel itself and specks placed earlier, so no two specks coincide
        // or touch, even diagonally.
        bool dark = true;
        for (int32_t nr = r - 1; nr <= r + 1 && dark; ++nr)
            for (int32_t nc = c - 1; nc <= c + 1 && dark; ++nc)
                dark = mask[static_cast<size_t>(nr) * width + nc] == 0;
        if (!dark) continue;
        mask[static_cast<size_t>(r) * width + c] = 1;
        ++placed;
    }
    return placed;
}

void RagEdge(Random& random, const Layout& layout, int32_t width, int32_t height, std::vector<uint8_t>& mask) {
    if (layout.raggedFraction <= 0.0 || layout.raggedBand <= 0.0) return;
    const double outer = 0.5 * layout.diameter;
    const double inner = std::max(0.0, outer - layout.raggedBand);
    for (int32_t r = 0; r < height; ++r) {
        const double dy = r - layout.centreRow;
        for (int32_t c = 0; c < width; ++c) {
            uint8_t& pixel = mask[static_cast<size_t>(r) * width + c];
            const double dx = c - layout.centreColumn;
            const double d2 = dx * dx + dy * dy;
            // Dark pixels and those inside the band's inner circle are skipped before the draw, so
            // the number of draws depends on the mask passed in. No outer limit is tested: a lit
            // pixel beyond the circle would count as in the band.
            if (pixel == 0 || d2 <= inner * inner) continue;
            if (random.Chance(layout.raggedFraction)) pixel = 0;
        }
    }
}

}  // namespace tsq::synth
