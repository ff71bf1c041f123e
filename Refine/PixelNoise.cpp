#include "Refine/PixelNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmor::Metrology::Analysis::Refine {
namespace {

constexpr int32_t MaxRows = 64;
// Median absolute deviation to standard deviation, for a normal law.
constexpr double MadToDeviation = 1.482602218505602;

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
