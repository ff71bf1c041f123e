#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// What in a map makes the library return false, as far as the tool can see it
// before the call: a side that the record's int16 sizes cannot hold, or a
// measured value outside the 27-bit output range (which makes the export fail
// unless the connection moves its region back inside).
struct MapObstacles {
    bool tooLarge = false;
    int64_t valuesOutOfRange = 0;
    size_t firstOutOfRange = 0;  // pixel index of the first, in raster order
};

MapObstacles FindObstacles(const PhaseMap& map);

// One line for the user on why the library returned false for `map` (the
// map as it was before the call): the obstacle when there is one, otherwise
// what remains possible.
std::string ExplainFalse(const PhaseMap& map);

// The text of an obstacle; empty when there is none.
std::string DescribeObstacles(const PhaseMap& map, const MapObstacles& obstacles);

}  // namespace tsq::cli
