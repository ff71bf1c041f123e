#pragma once
#include <cstdint>
#include <vector>

namespace tsq::cli {

// The region of every pixel of a map, row by row: ids 0 .. count - 1, and
// NoRegion for pixels that belong to none.
struct RegionLabels {
    static constexpr int32_t NoRegion = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t count = 0;
    std::vector<int32_t> ids;
};

}  // namespace tsq::cli
