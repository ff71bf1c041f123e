#pragma once
#include <cstdint>
#include <optional>

#include "tools/map/PhaseMap.h"
#include "tools/map/RealMap.h"

namespace tsq::cli {

// A map's values as its file holds them: the library's own int32 counts, or,
// for a float file, real values in the file's unit.
struct MapValues {
    PhaseMap counts;              // an int32 file's values; empty for a float file
    std::optional<RealMap> real;  // a float file's values

    bool IsReal() const { return real.has_value(); }
    int32_t Width() const { return real ? real->width : counts.width; }
    int32_t Height() const { return real ? real->height : counts.height; }
    size_t PixelCount() const { return real ? real->PixelCount() : counts.PixelCount(); }
};

// The largest less the smallest value with data, in the map's own unit;
// nothing for a map without data.
std::optional<double> ValueSpan(const MapValues& map);

}  // namespace tsq::cli
