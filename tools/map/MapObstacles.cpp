/*
 * Finds what in a map can make the library return false and words it for the user. FindObstacles
 * gathers the facts, DescribeObstacles turns them into one line or an empty text, and ExplainFalse
 * takes that empty text as the sign to name the remaining causes.
 */
#include "tools/map/MapObstacles.h"

#include "tools/map/MapRecord.h"

namespace tsq::cli {

MapObstacles FindObstacles(const PhaseMap& map) {
    MapObstacles obstacles;
    obstacles.tooLarge = !FitsRecord(map);
    for (size_t i = 0; i < map.values.size(); ++i) {
        const int32_t value = map.values[i];
        if (!HoldsData(value) || (value >= TSQ_OUTPUT_MIN && value <= TSQ_OUTPUT_MAX)) continue;
        // The old count is compared, so only the first hit stores its index.
        if (obstacles.valuesOutOfRange++ == 0) obstacles.firstOutOfRange = i;
    }
    return obstacles;
}

std::string DescribeObstacles(const PhaseMap& map, const MapObstacles& obstacles) {
    if (obstacles.tooLarge)
        return "map is " + std::to_string(map.width) + " x " + std::to_string(map.height) +
               ", more than the " + std::to_string(LargestRecordSide) + " columns or rows the library takes";
    // Must return before firstOutOfRange is used: it is 0 when nothing was found, and an empty map
    // has no pixel 0.
    if (obstacles.valuesOutOfRange == 0) return "";
    const size_t pixel = obstacles.firstOutOfRange;
    const size_t width = static_cast<size_t>(map.width);
    std::string text = "value " + std::to_string(map.values[pixel]) + " at row " + std::to_string(pixel / width) +
                       ", column " + std::to_string(pixel % width);
    // The first value is already named, so 3 in all reads "(and 2 more)".
    if (obstacles.valuesOutOfRange > 1) text += " (and " + std::to_string(obstacles.valuesOutOfRange - 1) + " more)";
    return text + " lies outside the 27-bit output range " + std::to_string(TSQ_OUTPUT_MIN) + ".." +
           std::to_string(TSQ_OUTPUT_MAX);
}

std::string ExplainFalse(const PhaseMap& map) {
    const std::string obstacle = DescribeObstacles(map, FindObstacles(map));
    if (!obstacle.empty()) return obstacle;
    return "the library returned false: no input value lies outside the 27-bit output range, so a region "
           "it moved may have left it, or memory ran out";
}

}  // namespace tsq::cli
