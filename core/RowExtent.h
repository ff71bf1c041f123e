#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/Executor.h"

namespace Velmor::Metrology::Analysis::Core {

// The least and greatest columns and rows of a frame that hold data;
// `right` stays -1 when no row does.
struct RowExtent {
    int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;

    bool Empty() const { return right < 0; }
};

// The extent of rows [0, height), read in bands on `executor`: `firstIn(r)`
// gives row r's first column with data, `width` when it has none, and
// `lastIn(r, first)` its last. Least and greatest are the same in any
// grouping of the rows, so the bands may run in any order.
template <class FirstIn, class LastIn>
RowExtent BandedRowExtent(const Executor& executor, int32_t height, int32_t width, const FirstIn& firstIn,
                          const LastIn& lastIn) {
    const RowBands bands(executor, height);
    std::vector<RowExtent> found(static_cast<size_t>(bands.count));
    bands.Run(executor, [&](int32_t firstRow, int32_t endRow, int32_t band) {
        RowExtent& extent = found[static_cast<size_t>(band)];
        for (int32_t r = firstRow; r < endRow; ++r) {
            const int32_t first = firstIn(r);
            if (first == width) continue;
            extent.left = std::min(extent.left, first);
            extent.right = std::max(extent.right, lastIn(r, first));
            extent.top = std::min(extent.top, r);
            extent.bottom = r;
        }
    });
    RowExtent all;
    for (const RowExtent& extent : found) {
        all.left = std::min(all.left, extent.left);
        all.right = std::max(all.right, extent.right);
        all.top = std::min(all.top, extent.top);
        all.bottom = std::max(all.bottom, extent.bottom);
    }
    return all;
}

}  // namespace Velmor::Metrology::Analysis::Core
