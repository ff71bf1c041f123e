#include "tools/pictures/RegionPicture.h"

#include <string>
#include <vector>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PictureSampling.h"
#include "tools/pictures/PixelFont.h"

namespace tsq::cli {
namespace {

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

int64_t LabelBoxArea(const std::string& text, int32_t scale) {
    return int64_t{TextWidth(text, scale) + 2 * scale} * (TextHeight(scale) + 2 * scale);
}

// The id is what a reader looks for first, so it is drawn up to twice the
// size of the colour bar's labels, as large as it goes while covering no
// more than a quarter of its region; a small region gets the smallest label
// that it still holds whole, and none if it holds no label at all.
int32_t IdScale(double regionArea, const std::string& text, int32_t labelScale) {
    for (int32_t scale = 2 * labelScale; scale >= 1; --scale)
        if (regionArea >= 4.0 * static_cast<double>(LabelBoxArea(text, scale))) return scale;
    return regionArea >= static_cast<double>(LabelBoxArea(text, 1)) ? 1 : 0;
}

}  // namespace

Canvas DrawRegions(const RegionLabels& labels) {
    const PictureSampling sampling = SamplingOf(labels.width, labels.height);
    Canvas canvas(sampling.width, sampling.height, NoDataGrey);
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

    const int32_t labelScale = LabelScale(sampling.height);
    const double pictureArea = static_cast<double>(sampling.factor) * sampling.factor;
    const std::vector<LabelSpot> spots = LabelSpots(labels);
    for (int32_t id = 0; id < labels.count; ++id) {
        const LabelSpot& spot = spots[static_cast<size_t>(id)];
        const std::string text = std::to_string(id);
        const int32_t scale = IdScale(static_cast<double>(spot.pixels) / pictureArea, text, labelScale);
        if (scale == 0) continue;
        const int32_t width = TextWidth(text, scale), height = TextHeight(scale);
        const Rgb colour = RegionColour(id), ink = ContrastingInk(colour);
        DrawHaloText(canvas, spot.column / sampling.factor - width / 2, spot.row / sampling.factor - height / 2,
                     text, scale, ink, ink == InkBlack ? PaperWhite : InkBlack);
    }
    return canvas;
}

}  // namespace tsq::cli
