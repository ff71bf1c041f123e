#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tsq_spider.h"

namespace tsq::cli {

// A phase map as the tool holds it between files and the library: one int32
// per pixel, row by row, row 0 first, pixels without data holding a code from
// TSQ_INVALID_PHASE up, exactly as the library reads them.
struct PhaseMap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> values;

    size_t PixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

inline bool HoldsData(int32_t value) { return value < TSQ_INVALID_PHASE; }

}  // namespace tsq::cli
