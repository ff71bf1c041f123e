#pragma once
// Apertures that are not a round mirror behind a symmetric spider: an
// ellipse, a rectangle, a hexagon or a circle, with straight vanes whose
// lines miss the centre or vanes that curve (as spiders built to spread
// their diffraction do), the whole possibly cut by the map's border.
#include <cstdint>
#include <vector>

#include "synth/Random.h"
#include "synth/SpiderMap.h"

namespace tsq::synth {

// Draws the outline and the vane paths of `layout` (its diameter and centre
// set) and replaces its obscuration and vane width.
void DrawShapedAperture(Random& random, Layout& layout);

// 1 inside the outline and outside the obscuration, off every vane path and
// every dust disc; slivers dropped as ApertureMask drops them.
std::vector<uint8_t> ShapedApertureMask(const Layout& layout, int32_t width, int32_t height);

// Whether (dx, dy) from the centre lies inside the layout's outline.
bool InsideOutline(const Layout& layout, double dx, double dy);

}  // namespace tsq::synth
