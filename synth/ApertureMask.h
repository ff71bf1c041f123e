#pragma once
#include <cstdint>
#include <vector>

#include "synth/Random.h"
#include "synth/SpiderMap.h"

namespace tsq::synth {

// The vanes of a layout as straight strips of the vane width. A radial vane
// starts at the aperture's centre; a tangent vane starts where it touches the
// obscuration. Both run outwards past the rim.
//
//        radial              tangent
//          |                    __|__
//       ---+---              --|  o  |
//          |                   |_____|--
//                                 |
class VaneSet {
public:
    explicit VaneSet(const Layout& layout);

    // Whether the point (dx, dy) from the aperture's centre lies on a vane.
    bool Covers(double dx, double dy) const;

    // The point `along` from the root of vane `vane` and `across` from its
    // centre line, as an offset from the aperture's centre.
    void PointOn(int32_t vane, double along, double across, double& dx, double& dy) const;

    // Where (dx, dy) lies in the frame of vane `vane`: how far along it from
    // its root and how far across from its centre line.
    void Coordinates(int32_t vane, double dx, double dy, double& along, double& across) const;

    int32_t Count() const { return static_cast<int32_t>(vanes_.size()); }
    double HalfWidth() const { return halfWidth_; }

private:
    // Points offset * n + t * u + s * n with t >= 0 and |s| <= half width.
    struct Vane {
        double ux, uy;  // along the vane
        double nx, ny;  // across it
        double offset;  // distance of the centre line from the aperture's centre
    };
    std::vector<Vane> vanes_;
    double halfWidth_;
};

// 1 where the aperture lets a pixel through: inside the outer circle, outside
// the obscuration, off every vane and every dust disc, and not in a sliver
// that the pixel grid cut off a sector.
std::vector<uint8_t> ApertureMask(const Layout& layout, int32_t width, int32_t height);

// Drops every piece of `mask` under a hundredth of the largest: what the
// pixel grid leaves of a wedge's tip (see ApertureMask.cpp).
void DropSlivers(std::vector<uint8_t>& mask, int32_t width, int32_t height);

// Clears the pixels of every dust disc of the layout.
void ApplyDust(const Layout& layout, int32_t width, int32_t height, std::vector<uint8_t>& mask);

// Lets up to layout.speckCount single pixels through inside the vanes, each
// with its eight neighbours dark, so that each is a region of its own.
// Returns how many found a place.
int32_t AddSpecks(Random& random, const Layout& layout, int32_t width, int32_t height,
                  std::vector<uint8_t>& mask);

// Drops each valid pixel within layout.raggedBand pixels of the outer circle
// with probability layout.raggedFraction, one draw per pixel of the band.
void RagEdge(Random& random, const Layout& layout, int32_t width, int32_t height, std::vector<uint8_t>& mask);

}  // namespace tsq::synth
