#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/map/RegionLabels.h"
#include "tools/pictures/Canvas.h"
#include "tools/pictures/PictureSampling.h"

namespace tsq::cli {

// Where a region's label goes: the pixel of the region nearest its centroid,
// so that the label sits on the region even when the region is not convex.
struct RegionSpot {
    int64_t pixels = 0;
    int32_t column = 0, row = 0;
};

std::vector<RegionSpot> RegionSpots(const RegionLabels& labels);

// The scale to draw `text` at on a region of `regionArea` picture pixels: up
// to twice `labelScale`, as large as it goes while covering no more than a
// quarter of the region; a small region gets the smallest label it still
// holds whole, and 0 (no label) if it holds none.
int32_t RegionLabelScale(double regionArea, const std::string& text, int32_t labelScale);

// Draws a region's label centred on its spot, moved as little as it takes
// to lie whole inside the map part of the picture (`top` rows down), so
// that a region along the edge keeps its label whole.
void DrawInside(Canvas& canvas, const PictureSampling& sampling, int32_t top, const RegionSpot& spot,
                const std::string& text, int32_t scale, Rgb ink, Rgb halo);

// Paints each region's picture pixels `top` rows down the canvas, in the
// colour `colourOf(id, x, y)` gives at picture pixel (x, y); pixels of no
// region are left as they are. A shrunk pixel shows the first region in
// raster order among the map pixels it stands for.
using RegionColouring = std::function<Rgb(int32_t id, int32_t x, int32_t y)>;
void PaintRegions(Canvas& canvas, const RegionLabels& labels, const PictureSampling& sampling, int32_t top,
                  const RegionColouring& colourOf);

}  // namespace tsq::cli
