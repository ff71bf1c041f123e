/*
 * Labels regions by flood fill: a raster scan finds the next unlabelled valid pixel, and an
 * explicit stack spreads its label from there, so a large region costs heap memory instead of call
 * depth. The next id is the current length of `sizes`, which ties each label to its entry there.
 */
#include "synth/RegionLabels.h"

#include <cstddef>

namespace tsq::synth {

std::vector<int32_t> LabelRegions(const std::vector<uint8_t>& valid, int32_t width, int32_t height,
                                  std::vector<int32_t>& sizes) {
    std::vector<int32_t> labels(valid.size(), -1);
    sizes.clear();
    std::vector<size_t> pending;
    for (size_t start = 0; start < valid.size(); ++start) {
        if (!valid[start] || labels[start] >= 0) continue;
        const int32_t id = static_cast<int32_t>(sizes.size());
        int32_t size = 0;
        labels[start] = id;
        pending.push_back(start);
        while (!pending.empty()) {
            const size_t p = pending.back();
            pending.pop_back();
            ++size;
            const int32_t r = static_cast<int32_t>(p / width), c = static_cast<int32_t>(p % width);
            auto visit = [&](bool inside, size_t q) {
                if (inside && valid[q] && labels[q] < 0) {
                    // Labelled when pushed, not when popped, so no pixel enters the stack twice
                    // and `size` counts each once.
                    labels[q] = id;
                    pending.push_back(q);
                }
            };
            // At a border the index may wrap or run past the end, but `inside` is tested before
            // `valid[q]` is read.
            visit(c > 0, p - 1);
            visit(c + 1 < width, p + 1);
            visit(r > 0, p - width);
            visit(r + 1 < height, p + width);
        }
        sizes.push_back(size);
    }
    return labels;
}

}  // namespace tsq::synth
