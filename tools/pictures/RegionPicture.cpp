/*
 * Draws a labelled map under its title: a white canvas, a grey map area, the regions' colours over
 * it, and the labels last, so that no paint covers them. Pixels that PaintRegions skips keep the
 * grey. A region's id is the index that ties together its colour, its spot and its entries in the
 * two optional lists.
 */
#include "tools/pictures/RegionPicture.h"

#include <algorithm>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PictureSampling.h"
#include "tools/pictures/PictureTitle.h"
#include "tools/pictures/PixelFont.h"
#include "tools/pictures/RegionSpots.h"

namespace tsq::cli {
namespace {

// Every fourth diagonal of the picture's pixels.
constexpr int32_t HatchSpacing = 4;

// An id past the end of the list counts as unmarked, which lets callers pass an empty or short
// list.
bool Marked(const std::vector<bool>& doubted, int32_t id) {
    return static_cast<size_t>(id) < doubted.size() && doubted[static_cast<size_t>(id)];
}

std::string LabelOf(int32_t id, const std::vector<int64_t>& added, const std::vector<bool>& doubted) {
    std::string text = std::to_string(id);
    const int64_t steps = static_cast<size_t>(id) < added.size() ? added[static_cast<size_t>(id)] : 0;
    // A negative count brings its own minus sign, so region 3 with -2 reads "3 -2"; a count of 0
    // adds nothing.
    if (steps != 0) text += (steps > 0 ? " +" : " ") + std::to_string(steps);
    if (Marked(doubted, id)) text += " ?";
    return text;
}

}  // namespace

Canvas DrawRegions(const RegionLabels& labels, const std::string& title, const std::vector<int64_t>& added,
                   const std::vector<bool>& doubted) {
    const PictureSampling sampling = SamplingOf(labels.width, labels.height);
    const int32_t labelScale = LabelScale(sampling.height);
    const PictureTitle heading({title}, labelScale);
    const int32_t top = heading.Height();
    // A title wider than the map widens the canvas, and the strip beside the map stays white.
    Canvas canvas(std::max(sampling.width, heading.Width()), top + sampling.height, PaperWhite);
    heading.Draw(canvas);
    canvas.FillRectangle(0, top, sampling.width, sampling.height, NoDataGrey);
    PaintRegions(canvas, labels, sampling, top, [&](int32_t id, int32_t x, int32_t y) {
        const Rgb colour = RegionColour(id);
        const bool hatched = Marked(doubted, id) && (x + y) % HatchSpacing == 0;
        return hatched ? ContrastingInk(colour) : colour;
    });

    const double areaOfMapPixel = sampling.AreaOfMapPixel();
    const std::vector<RegionSpot> spots = RegionSpots(labels);
    for (int32_t id = 0; id < labels.count; ++id) {
        const RegionSpot& spot = spots[static_cast<size_t>(id)];
        const std::string text = LabelOf(id, added, doubted);
        // The spot counts map pixels, so they are converted to picture pixels first. A region
        // without pixels has area 0, gets scale 0 and is skipped.
        const int32_t scale = RegionLabelScale(static_cast<double>(spot.pixels) * areaOfMapPixel, text, labelScale);
        if (scale == 0) continue;
        const Rgb colour = RegionColour(id), ink = ContrastingInk(colour);
        DrawInside(canvas, sampling, top, spot, text, scale, ink, ink == InkBlack ? PaperWhite : InkBlack);
    }
    return canvas;
}

}  // namespace tsq::cli
