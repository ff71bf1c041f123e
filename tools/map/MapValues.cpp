/*
 * Scans whichever storage the map uses for its lowest and highest value, skipping pixels without
 * data.
 */
#include "tools/map/MapValues.h"

#include <algorithm>
#include <cmath>

namespace tsq::cli {

std::optional<double> ValueSpan(const MapValues& map) {
    // The bounds start crossed and stay so if no pixel holds data; a single value gives a span of
    // 0.
    double low = HUGE_VAL, high = -HUGE_VAL;
    if (map.real) {
        for (const double v : map.real->values)
            if (!std::isnan(v)) low = std::min(low, v), high = std::max(high, v);
    } else {
        for (const int32_t v : map.counts.values)
            if (HoldsData(v)) low = std::min(low, static_cast<double>(v)), high = std::max(high, static_cast<double>(v));
    }
    if (low > high) return std::nullopt;
    return high - low;
}

}  // namespace tsq::cli
