#include "Refine/PixelNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Rows read at the least, when the map has them. 64 rows of a map a few
// hundred pixels wide give over 10,000 differences, and a median of n values
// is off by about 1.25 / sqrt(n) of the deviation: about 1 %, far below what
// the check's confidences can tell. More rows cost a pass over them and
// change nothing the check sees; far fewer leave narrow maps a rough noise.
constexpr int32_t MaxRows = 64;

}  // namespace

double PixelNoise(const Core::DataWindow2D<int32_t>& window, const Core::DataWindow2D<int32_t>& ids) {
    const int32_t height = std::max(window.Height, 0), width = std::max(window.Width, 0);
    if (height == 0 || width < 3) return 0.0;
    const int32_t rowStep = std::max(1, height / MaxRows);
    std::vector<double> second;
    for (int32_t r = rowStep / 2; r < height; r += rowStep) {
        const int32_t* v = window[r];
        const int32_t* id = ids[r];
        for (int32_t c = 1; c + 1 < width; ++c) {
            const int32_t k = id[c];
            if (k == Core::DataWindow2D<int32_t>::NoData() || id[c - 1] != k || id[c + 1] != k) continue;
            // Ids name regions of valid pixels only.
            second.push_back(std::fabs(static_cast<double>(v[c - 1]) - 2.0 * v[c] + static_cast<double>(v[c + 1])));
        }
    }
    if (second.empty()) return 0.0;
    const auto middle = second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2);
    std::nth_element(second.begin(), middle, second.end());
    return MadToDeviation * *middle / std::sqrt(6.0);
}

}  // namespace Velmor::Metrology::Analysis::Refine
