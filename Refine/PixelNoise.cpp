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
// Second differences below this are counted by value.
constexpr int64_t SmallDifferences = 4096;

}  // namespace

double PixelNoise(const Core::DataWindow2D<int32_t>& window, const Core::DataWindow2D<int32_t>& ids) {
    const int32_t height = std::max(window.Height, 0), width = std::max(window.Width, 0);
    if (height == 0 || width < 3) return 0.0;
    const int32_t rowStep = std::max(1, height / MaxRows);
    // The differences are whole numbers, below 2^34: small ones, nearly all
    // of them on a real map, are counted by value, and only the rest kept
    // for a selection, which gives the same median as selecting among all.
    std::vector<int64_t> counts(SmallDifferences, 0);
    std::vector<int64_t> large;
    int64_t total = 0;
    for (int32_t r = rowStep / 2; r < height; r += rowStep) {
        const int32_t* v = window[r];
        const int32_t* id = ids[r];
        for (int32_t c = 1; c + 1 < width; ++c) {
            const int32_t k = id[c];
            if (k == Core::DataWindow2D<int32_t>::NoData() || id[c - 1] != k || id[c + 1] != k) continue;
            // Ids name regions of valid pixels only.
            const int64_t second = int64_t{v[c - 1]} - 2 * int64_t{v[c]} + int64_t{v[c + 1]};
            const int64_t magnitude = second < 0 ? -second : second;
            ++total;
            if (magnitude < SmallDifferences) ++counts[static_cast<size_t>(magnitude)];
            else large.push_back(magnitude);
        }
    }
    if (total == 0) return 0.0;
    // The value at index total / 2 of the differences in order.
    int64_t below = total / 2, middle = 0;
    const int64_t small = total - static_cast<int64_t>(large.size());
    if (below < small) {
        while (below >= counts[static_cast<size_t>(middle)]) below -= counts[static_cast<size_t>(middle++)];
    } else {
        const auto at = large.begin() + static_cast<std::ptrdiff_t>(below - small);
        std::nth_element(large.begin(), at, large.end());
        middle = *at;
    }
    return MadToDeviation * static_cast<double>(middle) / std::sqrt(6.0);
}

}  // namespace Velmor::Metrology::Analysis::Refine
