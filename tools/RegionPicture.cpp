/*
 * Draws a map of region ids as a picture reduced by a whole factor, each region in its own colour
 * and the larger ones with their id written on them. All regions are painted before any label, so
 * that no region covers a label. LabelSpots works in map pixels, and DrawRegions divides its
 * results by the sampling factor. Ids outside 0 to count - 1 are skipped by both.
 */
#include "tools/RegionPicture.h"

#include <string>
#include <vector>

#include "tools/ColourMaps.h"
#include "tools/PictureSampling.h"
#include "tools/PixelFont.h"

namespace tsq::cli {
namespace {

// The first pass fills the count and sums, the second the nearest pixel. A negative bestDistance
// means that no pixel has been compared yet.
struct LabelSpot {
    int64_t pixels = 0;
    double sumColumn = 0.0, sumRow = 0.0;
    double bestDistance = -1.0;
    int32_t column = 0, row = 0;
};

// Two passes: the centroid of every region, then its pixel nearest to it.
std::vector<LabelSpot> LabelSpots(const RegionLabels& labels) {
    std::vector<LabelSpot> spots(static_cast<size_t>(labels.count));
    const auto forEachLabelled = [&](auto visit) {
        for (int32_t r = 0; r < labels.height; ++r)
            for (int32_t c = 0; c < labels.width; ++c) {
                const int32_t id = labels.ids[static_cast<size_t>(r) * static_cast<size_t>(labels.width) + c];
                if (id >= 0 && id < labels.count) visit(spots[static_cast<size_t>(id)], c, r);
            }
    };
    forEachLabelled([](LabelSpot& spot, int32_t c, int32_t r) {
        ++spot.pixels;
        spot.sumColumn += c;
        spot.sumRow += r;
    });
    // The centroid of a ring or crescent can lie outside the region, whereas its nearest pixel
    // never does. Every pixel visited here was counted in the first pass, so the division is never
    // by zero. On a tie the first pixel in row order stays.
    forEachLabelled([](LabelSpot& spot, int32_t c, int32_t r) {
        const double dc = c - spot.sumColumn / static_cast<double>(spot.pixels);
        const double dr = r - spot.sumRow / static_cast<double>(spot.pixels);
        const double distance = dc * dc + dr * dr;
        if (spot.bestDistance < 0.0 || distance < spot.bestDistance) {
            spot.bestDistance = distance;
            spot.column = c;
            spot.row = r;
        }
    });
    return spots;
}

}  // namespace

Canvas DrawRegions(const RegionLabels& labels) {
    const PictureSampling sampling = SamplingOf(labels.width, labels.height);
    Canvas canvas(sampling.width, sampling.height, NoDataGrey);
    // The first labelled pixel of a block, in row order, decides its colour. With factor 4, map
    // columns 0 to 3 of rows 0 to 3 share picture pixel (0, 0), which stays grey only if none of
    // the 16 has a valid id.
    std::vector<bool> painted(static_cast<size_t>(sampling.width) * static_cast<size_t>(sampling.height), false);
    for (int32_t r = 0; r < labels.height; ++r) {
        for (int32_t c = 0; c < labels.width; ++c) {
            const int32_t id = labels.ids[static_cast<size_t>(r) * static_cast<size_t>(labels.width) + c];
            if (id < 0 || id >= labels.count) continue;
            const int32_t x = c / sampling.factor, y = r / sampling.factor;
            const size_t cell = static_cast<size_t>(y) * static_cast<size_t>(sampling.width) + x;
            if (painted[cell]) continue;
            painted[cell] = true;
            canvas.Set(x, y, RegionColour(id));
        }
    }

    const int32_t scale = LabelScale(sampling.height);
    // Map pixels behind one picture pixel: with factor 4, a region of 1600 map pixels covers about
    // 100 in the picture, and that is the figure compared with the label's box.
    const double pictureArea = static_cast<double>(sampling.factor) * sampling.factor;
    const std::vector<LabelSpot> spots = LabelSpots(labels);
    for (int32_t id = 0; id < labels.count; ++id) {
        const LabelSpot& spot = spots[static_cast<size_t>(id)];
        const std::string text = std::to_string(id);
        const int32_t width = TextWidth(text, scale), height = TextHeight(scale);
        // A region smaller than its label's box would vanish under it.
        const double boxArea = static_cast<double>(width + 2 * scale) * (height + 2 * scale);
        if (static_cast<double>(spot.pixels) / pictureArea < boxArea) continue;
        const Rgb colour = RegionColour(id), ink = ContrastingInk(colour);
        DrawHaloText(canvas, spot.column / sampling.factor - width / 2, spot.row / sampling.factor - height / 2,
                     text, scale, ink, ink == InkBlack ? PaperWhite : InkBlack);
    }
    return canvas;
}

}  // namespace tsq::cli
