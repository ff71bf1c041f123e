/*
 * Draws the steps added to each region as a coloured map with a heading, a count on each region
 * that has room for it, and a legend. DrawMoves measures heading and legend first, because they
 * set the canvas size, then paints regions, counts and legend in that order. Map, counts and
 * legend all take their colours from MoveColour with the same largest move, so a swatch matches
 * its regions exactly.
 */
#include "tools/pictures/MovedPicture.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PictureSampling.h"
#include "tools/pictures/PictureTitle.h"
#include "tools/pictures/PixelFont.h"
#include "tools/pictures/RegionSpots.h"

namespace tsq::cli {
namespace {

constexpr Rgb Unmoved{235, 235, 235};
// In font pixels, scaled with the text.
constexpr int32_t Margin = 6, Swatch = 9, Gap = 5;
// A legend longer than this ends in "..." (the regions keep their counts).
constexpr size_t MostLegendEntries = 16;

// Only positive counts need a sign added: to_string writes the minus itself, and zero stays "0".
std::string Signed(int64_t steps) { return (steps > 0 ? "+" : "") + std::to_string(steps); }

// An id beyond the end of `added` counts as not moved, so a short or empty vector is allowed.
int64_t StepsOf(const std::vector<int64_t>& added, int32_t id) {
    return static_cast<size_t>(id) < added.size() ? added[static_cast<size_t>(id)] : 0;
}

// Each count of steps that occurs, largest first, with its regions.
std::vector<std::pair<int64_t, int64_t>> LegendEntries(const RegionLabels& labels, const std::vector<int64_t>& added) {
    // The map is ordered by descending key, which puts upward moves first, then zero, then
    // downward ones. Its values count regions, not pixels.
    std::map<int64_t, int64_t, std::greater<int64_t>> regions;
    for (int32_t id = 0; id < labels.count; ++id) ++regions[StepsOf(added, id)];
    return {regions.begin(), regions.end()};
}

std::string EntryText(const std::pair<int64_t, int64_t>& entry) {
    return Signed(entry.first) + (entry.first == 1 || entry.first == -1 ? " step (" : " steps (") +
           std::to_string(entry.second) + ")";
}

}  // namespace

// `largest` must be at least the size of `steps`, which keeps depth at 1 or less and each shade
// within a byte. One step of four gives depth 0.5125 and the red {216, 134, 139}; four of four
// give {180, 20, 30}.
Rgb MoveColour(int64_t steps, int64_t largest) {
    if (steps == 0 || largest == 0) return Unmoved;
    // From a light to a deep shade, so that one step already stands out.
    const double depth = 0.35 + 0.65 * static_cast<double>(std::llabs(steps)) / static_cast<double>(largest);
    const auto shade = [&](double full) { return static_cast<uint8_t>(255.0 - depth * (255.0 - full)); };
    return steps > 0 ? Rgb{shade(180), shade(20), shade(30)} : Rgb{shade(20), shade(60), shade(170)};
}

Canvas DrawMoves(const RegionLabels& labels, const std::vector<int64_t>& added, const std::string& title) {
    const PictureSampling sampling = SamplingOf(labels.width, labels.height);
    const int32_t scale = LabelScale(sampling.height);
    const PictureTitle heading({title}, scale);
    const int32_t top = heading.Height();

    int64_t largest = 0;
    // Taken over all regions and before the legend is cut, so that entries left out of the legend
    // still count towards the depth of the colours.
    for (int32_t id = 0; id < labels.count; ++id) largest = std::max<int64_t>(largest, std::llabs(StepsOf(added, id)));
    std::vector<std::pair<int64_t, int64_t>> entries = LegendEntries(labels, added);
    const bool cut = entries.size() > MostLegendEntries;
    // Entries are in descending order, so the ones dropped are the lowest, signs included.
    if (cut) entries.resize(MostLegendEntries);
    int32_t legendWidth = TextWidth("steps added (regions)", scale);
    for (const auto& entry : entries)
        legendWidth = std::max(legendWidth, (Swatch + Gap) * scale + TextWidth(EntryText(entry), scale));
    legendWidth += 2 * Margin * scale;
    const int32_t pitch = TextHeight(scale) + Gap * scale;
    // One row for the legend's heading, one for each entry and, when cut, one for the "...".
    const int32_t legendHeight = 2 * Margin * scale + pitch * static_cast<int32_t>(entries.size() + 1 + (cut ? 1 : 0));

    Canvas canvas(std::max(sampling.width + legendWidth, heading.Width()),
                  top + std::max(sampling.height, legendHeight), PaperWhite);
    heading.Draw(canvas);
    // Grey goes down first, so that pixels left unpainted by PaintRegions read as belonging to no
    // region.
    canvas.FillRectangle(0, top, sampling.width, sampling.height, NoDataGrey);
    PaintRegions(canvas, labels, sampling, top,
                 [&](int32_t id, int32_t, int32_t) { return MoveColour(StepsOf(added, id), largest); });

    const double areaOfMapPixel = sampling.AreaOfMapPixel();
    const std::vector<RegionSpot> spots = RegionSpots(labels);
    for (int32_t id = 0; id < labels.count; ++id) {
        const RegionSpot& spot = spots[static_cast<size_t>(id)];
        const std::string text = Signed(StepsOf(added, id));
        // The region's size is converted to picture pixels before choosing a scale: at zoom 8, ten
        // map pixels cover 640. A scale of 0 leaves the region without a count.
        const int32_t textScale = RegionLabelScale(static_cast<double>(spot.pixels) * areaOfMapPixel, text, scale);
        if (textScale == 0) continue;
        const Rgb colour = MoveColour(StepsOf(added, id), largest), ink = ContrastingInk(colour);
        DrawInside(canvas, sampling, top, spot, text, textScale, ink, ink == InkBlack ? PaperWhite : InkBlack);
    }

    const int32_t left = sampling.width + Margin * scale;
    int32_t y = top + Margin * scale;
    DrawText(canvas, left, y, "steps added (regions)", scale, InkBlack);
    for (const auto& entry : entries) {
        // Moving down before drawing skips the heading's row and leaves y on the last entry, which
        // is why the "..." goes one pitch further.
        y += pitch;
        canvas.FillRectangle(left, y, Swatch * scale, TextHeight(scale), MoveColour(entry.first, largest));
        DrawText(canvas, left + (Swatch + Gap) * scale, y, EntryText(entry), scale, InkBlack);
    }
    if (cut) DrawText(canvas, left, y + pitch, "...", scale, InkBlack);
    return canvas;
}

}  // namespace tsq::cli
