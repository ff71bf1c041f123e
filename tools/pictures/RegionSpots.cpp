/*
 * Places and paints the regions of a label map. RegionSpots works in map pixels, and DrawInside
 * and PaintRegions convert to picture pixels through the same sampling, so labels land on the
 * paint. Ids outside 0..count-1 belong to no region and are skipped throughout.
 */
#include "tools/pictures/RegionSpots.h"

#include <algorithm>

#include "tools/pictures/PixelFont.h"

namespace tsq::cli {
namespace {

// The text with a margin of one block on each side for the halo, multiplied in 64 bits.
int64_t LabelBoxArea(const std::string& text, int32_t scale) {
    return int64_t{TextWidth(text, scale) + 2 * scale} * (TextHeight(scale) + 2 * scale);
}

}  // namespace

std::vector<RegionSpot> RegionSpots(const RegionLabels& labels) {
    struct Sums {
        double column = 0.0, row = 0.0, bestDistance = -1.0;
    };
    std::vector<RegionSpot> spots(static_cast<size_t>(labels.count));
    std::vector<Sums> sums(spots.size());
    // Two passes: the centroid of every region, then its pixel nearest to it.
    const auto forEachLabelled = [&](auto visit) {
        for (int32_t r = 0; r < labels.height; ++r)
            for (int32_t c = 0; c < labels.width; ++c) {
                const int32_t id = labels.ids[static_cast<size_t>(r) * static_cast<size_t>(labels.width) + c];
                if (id >= 0 && id < labels.count) visit(static_cast<size_t>(id), c, r);
            }
    };
    forEachLabelled([&](size_t id, int32_t c, int32_t r) {
        ++spots[id].pixels;
        sums[id].column += c;
        sums[id].row += r;
    });
    // This pass needs the finished sums of the first. A visited region has at least one pixel, so
    // the division is never by zero.
    forEachLabelled([&](size_t id, int32_t c, int32_t r) {
        const double pixels = static_cast<double>(spots[id].pixels);
        const double dc = c - sums[id].column / pixels, dr = r - sums[id].row / pixels;
        const double distance = dc * dc + dr * dr;
        // A tie keeps the earlier pixel in raster order: for a region of columns 4 and 5 in one
        // row the centroid is 4.5, and column 4 wins.
        if (sums[id].bestDistance < 0.0 || distance < sums[id].bestDistance) {
            sums[id].bestDistance = distance;
            spots[id].column = c;
            spots[id].row = r;
        }
    });
    return spots;
}

void DrawInside(Canvas& canvas, const PictureSampling& sampling, int32_t top, const RegionSpot& spot,
                const std::string& text, int32_t scale, Rgb ink, Rgb halo) {
    const int32_t width = TextWidth(text, scale), height = TextHeight(scale);
    // The halo reaches one block beyond the strokes.
    const int32_t x = std::max(std::min(sampling.PictureOf(spot.column) - width / 2, sampling.width - width - scale), scale);
    // The lower bound is applied last, so a label too tall for the map starts one block below its
    // top edge.
    const int32_t y = std::max(std::min(sampling.PictureOf(spot.row) - height / 2, sampling.height - height - scale), scale);
    DrawHaloText(canvas, x, top + y, text, scale, ink, halo);
}

int32_t RegionLabelScale(double regionArea, const std::string& text, int32_t labelScale) {
    // With labelScale 2 this tries 4, 3, 2, 1. A region between one and four label boxes in area
    // falls through to scale 1 below.
    for (int32_t scale = 2 * labelScale; scale >= 1; --scale)
        if (regionArea >= 4.0 * static_cast<double>(LabelBoxArea(text, scale))) return scale;
    return regionArea >= static_cast<double>(LabelBoxArea(text, 1)) ? 1 : 0;
}

void PaintRegions(Canvas& canvas, const RegionLabels& labels, const PictureSampling& sampling, int32_t top,
                  const RegionColouring& colourOf) {
    std::vector<bool> painted(static_cast<size_t>(sampling.cellsWide) * static_cast<size_t>(sampling.cellsHigh), false);
    for (int32_t r = 0; r < labels.height; ++r)
        for (int32_t c = 0; c < labels.width; ++c) {
            const int32_t id = labels.ids[static_cast<size_t>(r) * static_cast<size_t>(labels.width) + c];
            if (id < 0 || id >= labels.count) continue;
            const int32_t cellX = c / sampling.factor, cellY = r / sampling.factor;
            const size_t cell = static_cast<size_t>(cellY) * static_cast<size_t>(sampling.cellsWide) + cellX;
            // When shrunk by a factor of 3, columns 0 to 2 share cell 0. A cell is marked only
            // once a region's pixel is found, so no-data pixels before it do not claim the cell.
            if (painted[cell]) continue;
            painted[cell] = true;
            for (int32_t y = cellY * sampling.zoom; y < (cellY + 1) * sampling.zoom; ++y)
                for (int32_t x = cellX * sampling.zoom; x < (cellX + 1) * sampling.zoom; ++x)
                    canvas.Set(x, top + y, colourOf(id, x, y));
        }
}

}  // namespace tsq::cli
