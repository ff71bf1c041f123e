/*
 * Finds a window's regions independently of the library's labeller. Cell validity is copied to a
 * packed mask, the generator's flood fill labels it, and a second pass over the labels grows each
 * region's bounding box.
 */
#include "testkit/ReferenceLabels.h"

#include <algorithm>
#include <cstddef>

#include "synth/RegionLabels.h"

namespace tsq::testkit {

ReferenceLabels LabelByFloodFill(const Core::DataWindow2D<double>& cells) {
    const int32_t width = cells.Width, height = cells.Height;
    std::vector<uint8_t> valid(static_cast<size_t>(width) * height);
    // The mask is packed at the window's width, so its index leaves out any stride of the cells.
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            valid[static_cast<size_t>(r) * width + c] = cells.IsDataValid(cells[r][c]) ? 1 : 0;
    ReferenceLabels reference;
    reference.labels = synth::LabelRegions(valid, width, height, reference.sizes);

    const size_t count = reference.sizes.size();
    // The bounds start inside out, so a region's first cell sets all four.
    std::vector<int32_t> left(count, width), right(count, -1), top(count, height), bottom(count, -1);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const int32_t id = reference.labels[static_cast<size_t>(r) * width + c];
            if (id < 0) continue;
            const size_t i = static_cast<size_t>(id);
            left[i] = std::min(left[i], c), right[i] = std::max(right[i], c);
            top[i] = std::min(top[i], r), bottom[i] = std::max(bottom[i], r);
        }
    // Boxes are relative to the window until here. Columns 3 to 7 in a window whose FirstColumn is
    // 10 become first column 13, width 7 - 3 + 1 = 5.
    for (size_t i = 0; i < count; ++i)
        reference.regions.emplace_back(static_cast<int32_t>(i),
                                       Core::Window2D(cells.FirstColumn + left[i], cells.FirstRow + top[i],
                                                      right[i] - left[i] + 1, bottom[i] - top[i] + 1));
    return reference;
}

}  // namespace tsq::testkit
