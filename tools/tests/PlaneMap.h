#pragma once
// The tool tests' small map with one right answer: a tilted plane in two
// regions, the right one a whole number of steps high.
#include <cstdint>
#include <vector>

#include "tools/map/PhaseMap.h"
#include "tsq_spider.h"

namespace tool_test {

// 60 x 20: a left region (columns 0..19), a right one (22..39) three steps
// of `step` high, and optionally a 2 x 2 island at columns 55..56 with
// nothing within 15 px of it, which no check can place.
inline tsq::cli::PhaseMap Plane(bool withIsland, int32_t step) {
    tsq::cli::PhaseMap map{60, 20, std::vector<int32_t>(60 * 20, TSQ_INVALID_PHASE)};
    for (int32_t r = 0; r < map.height; ++r)
        for (int32_t c = 0; c < map.width; ++c) {
            const bool island = withIsland && c >= 55 && c <= 56 && r >= 9 && r <= 10;
            if (c == 20 || c == 21 || (c >= 40 && !island)) continue;
            map.values[static_cast<size_t>(r * map.width + c)] = 10 * c + 5 * r + (c >= 22 ? 3 * step : 0);
        }
    return map;
}

}  // namespace tool_test
