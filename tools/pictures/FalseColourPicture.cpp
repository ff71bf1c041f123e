#include "tools/pictures/FalseColourPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/pictures/ColourBar.h"
#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PictureSampling.h"

namespace tsq::cli {
namespace {

struct ValueRange {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
};

ValueRange RangeOf(const PhaseMap& map) {
    ValueRange range;
    for (const int32_t value : map.values) {
        if (!HoldsData(value)) continue;
        if (!range.any || value < range.low) range.low = value;
        if (!range.any || value > range.high) range.high = value;
        range.any = true;
    }
    return range;
}

// The mean of the valid map pixels under each picture pixel; NaN for none.
std::vector<double> BlockMeans(const PhaseMap& map, const PictureSampling& sampling) {
    const size_t cells = static_cast<size_t>(sampling.width) * static_cast<size_t>(sampling.height);
    std::vector<double> sums(cells, 0.0);
    std::vector<int32_t> counts(cells, 0);
    for (int32_t r = 0; r < map.height; ++r) {
        const size_t outRow = static_cast<size_t>(r / sampling.factor) * static_cast<size_t>(sampling.width);
        const int32_t* row = map.values.data() + static_cast<size_t>(r) * static_cast<size_t>(map.width);
        for (int32_t c = 0; c < map.width; ++c) {
            if (!HoldsData(row[c])) continue;
            const size_t cell = outRow + static_cast<size_t>(c / sampling.factor);
            sums[cell] += row[c];
            ++counts[cell];
        }
    }
    for (size_t i = 0; i < cells; ++i) sums[i] = counts[i] > 0 ? sums[i] / counts[i] : std::nan("");
    return sums;
}

}  // namespace

Canvas DrawFalseColour(const PhaseMap& map, int32_t step) {
    const PictureSampling sampling = SamplingOf(map.width, map.height);
    const int32_t scale = LabelScale(sampling.height);
    const int32_t height = std::max(sampling.height, ColourBar::MinimumHeight(scale));
    const ValueRange range = RangeOf(map);
    const ColourBar bar(range.low, range.high, step, scale, height);

    Canvas canvas(sampling.width + bar.Width(), height, PaperWhite);
    const std::vector<double> means = BlockMeans(map, sampling);
    const double span = range.high > range.low ? range.high - range.low : 0.0;
    for (int32_t y = 0; y < sampling.height; ++y) {
        for (int32_t x = 0; x < sampling.width; ++x) {
            const double mean = means[static_cast<size_t>(y) * static_cast<size_t>(sampling.width) + x];
            if (std::isnan(mean))
                canvas.Set(x, y, NoDataGrey);
            else
                canvas.Set(x, y, Viridis(span > 0.0 ? (mean - range.low) / span : 0.5));
        }
    }
    bar.Draw(canvas, sampling.width);
    return canvas;
}

}  // namespace tsq::cli
