/*
 * Turns a map into a titled false-colour picture with a colour bar at its right. DrawFalseColour
 * first settles the sampling and the text scale, then gathers the statistics of the valid values
 * in one Surface, which feeds the title line, the ends of the bar and the colour of each pixel.
 * Title and bar are built before the canvas because their sizes decide its size. Values stay in
 * counts throughout and are divided by CountsPerLabelUnit only where they become text or bar
 * limits.
 */
#include "tools/pictures/FalseColourPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/pictures/ColourBar.h"
#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PictureSampling.h"
#include "tools/pictures/PictureTitle.h"

namespace tsq::cli {
namespace {

// The share of valid values left out at each end of the colour scale.
constexpr double TailShare = 0.005;

// The surface's valid values, in counts.
struct Surface {
    bool any = false;
    double mean = 0.0, peakToValley = 0.0, rms = 0.0;
    double low = 0.0, high = 0.0;  // the colour scale's ends: the tails' percentiles
};

// Works on a copy of the valid values, since finding the percentiles reorders them. With no valid
// value the result keeps any = false and zeros, and the divisions by the number of values are
// never reached.
Surface SurfaceOf(const PhaseMap& map) {
    std::vector<double> values;
    for (const int32_t value : map.values)
        if (HoldsData(value)) values.push_back(value);
    Surface surface;
    if (values.empty()) return surface;
    surface.any = true;
    double sum = 0.0;
    for (const double v : values) sum += v;
    surface.mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (const double v : values) squares += (v - surface.mean) * (v - surface.mean);
    surface.rms = std::sqrt(squares / static_cast<double>(values.size()));
    // Peak to valley takes the true extremes, tails included. Both iterators must be read before
    // nth_element below moves other values under them.
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    surface.peakToValley = *highest - *lowest;
    const size_t last = values.size() - 1;
    // The ranks round outwards, so small maps lose nothing: 101 values give ranks 0 and 100, the
    // extremes themselves, while 501 values give ranks 2 and 498.
    const auto lowAt = values.begin() + static_cast<long>(std::floor(TailShare * static_cast<double>(last)));
    const auto highAt = values.begin() + static_cast<long>(std::ceil((1.0 - TailShare) * static_cast<double>(last)));
    std::nth_element(values.begin(), lowAt, values.end());
    surface.low = *lowAt;
    // Searching the whole range again is right whatever order the first call left, and lowAt has
    // already been read.
    std::nth_element(values.begin(), highAt, values.end());
    surface.high = *highAt;
    return surface;
}

// The mean of the valid map pixels of each cell; NaN for none.
std::vector<double> BlockMeans(const PhaseMap& map, const PictureSampling& sampling) {
    const size_t cells = static_cast<size_t>(sampling.cellsWide) * static_cast<size_t>(sampling.cellsHigh);
    std::vector<double> sums(cells, 0.0);
    std::vector<int32_t> counts(cells, 0);
    for (int32_t r = 0; r < map.height; ++r) {
        // Integer division assigns pixels to cells, so a last cell may be partly filled: with
        // factor 2, a map 5 wide has 3 cells a row, the last holding one column.
        const size_t outRow = static_cast<size_t>(r / sampling.factor) * static_cast<size_t>(sampling.cellsWide);
        const int32_t* row = map.values.data() + static_cast<size_t>(r) * static_cast<size_t>(map.width);
        for (int32_t c = 0; c < map.width; ++c) {
            if (!HoldsData(row[c])) continue;
            const size_t cell = outRow + static_cast<size_t>(c / sampling.factor);
            sums[cell] += row[c];
            ++counts[cell];
        }
    }
    // NaN marks an empty cell because every number, zero included, can be a real mean.
    for (size_t i = 0; i < cells; ++i) sums[i] = counts[i] > 0 ? sums[i] / counts[i] : std::nan("");
    return sums;
}

// Counts in the unit the labels read in: steps, the map's unit, or counts
// when there is no step.
double CountsPerLabelUnit(const PictureLabels& labels) {
    // A positive countsPerUnit wins over the step. The step's sign is dropped so that a negative
    // one does not turn the scale over, and it is converted to double first because the lowest
    // int32_t has no positive counterpart.
    if (labels.countsPerUnit > 0) return labels.countsPerUnit;
    return labels.stepCounts != 0 ? std::fabs(static_cast<double>(labels.stepCounts)) : 1.0;
}

std::string StatisticsLine(const Surface& surface, const PictureLabels& labels) {
    const double unit = CountsPerLabelUnit(labels);
    const bool real = labels.countsPerUnit > 0;
    const std::string unitName = real ? (labels.unit.empty() ? "" : " " + labels.unit)
                                      : labels.stepCounts != 0 ? " steps" : " counts";
    // Longer text is cut to 159 characters by snprintf. A peak to valley of 2500 counts with a
    // step of 1000 reads "PV 2.5 steps".
    char text[160];
    if (!surface.any)
        std::snprintf(text, sizeof text, "step %s, no valid pixel", labels.stepText.c_str());
    else
        std::snprintf(text, sizeof text, "step %s%s, PV %.4g%s, RMS %.4g%s", labels.stepText.c_str(),
                      real ? unitName.c_str() : " counts", surface.peakToValley / unit, unitName.c_str(),
                      surface.rms / unit, unitName.c_str());
    return text;
}

}  // namespace

FalseColourPicture DrawFalseColour(const PhaseMap& map, const PictureLabels& labels) {
    const PictureSampling sampling = SamplingOf(map.width, map.height);
    const int32_t scale = LabelScale(sampling.height);
    const Surface surface = SurfaceOf(map);
    const PictureTitle title({labels.title, StatisticsLine(surface, labels)}, scale);
    const int32_t titleHeight = title.Height();

    const double unit = CountsPerLabelUnit(labels);
    // The bar needs its minimum height even beside a low map; the rest of the map's side then
    // stays paper white.
    const int32_t stripHeight = std::max(sampling.height, ColourBar::MinimumHeight(scale));
    // The bar reads relative to the mean, while pixels below are placed by their distance from
    // low; the two agree because both ends shift alike. With low 900, mean 1000, high 1100 and
    // unit 100 the bar runs from -1 to 1, and a pixel of 1050 gets t = 0.75, the height of 0.5 on
    // the bar.
    const ColourBar bar((surface.low - surface.mean) / unit, (surface.high - surface.mean) / unit,
                        labels.countsPerUnit > 0 ? (labels.unit.empty() ? "map unit" : labels.unit.c_str())
                        : labels.stepCounts != 0 ? "steps"
                                                 : "counts",
                        scale,
                        stripHeight);

    FalseColourPicture picture{
        Canvas(std::max(sampling.width + bar.Width(), title.Width()), titleHeight + stripHeight, PaperWhite),
        titleHeight};
    Canvas& canvas = picture.canvas;
    title.Draw(canvas);

    const std::vector<double> means = BlockMeans(map, sampling);
    // A span of zero means a flat map or one without data; flat pixels then take the middle colour
    // instead of dividing by zero.
    const double span = surface.high > surface.low ? surface.high - surface.low : 0.0;
    for (int32_t y = 0; y < sampling.height; ++y) {
        for (int32_t x = 0; x < sampling.width; ++x) {
            const double mean = means[static_cast<size_t>(y / sampling.zoom) * static_cast<size_t>(sampling.cellsWide) +
                                      static_cast<size_t>(x / sampling.zoom)];
            if (std::isnan(mean))
                canvas.Set(x, titleHeight + y, NoDataGrey);
            else
                canvas.Set(x, titleHeight + y, Viridis(span > 0.0 ? (mean - surface.low) / span : 0.5));
        }
    }
    bar.Draw(canvas, sampling.width, titleHeight);
    return picture;
}

}  // namespace tsq::cli
