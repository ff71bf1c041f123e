#pragma once
#include <cstdint>

#include "tsq_spider.h"
#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// The record's sizes are int16: no map wider or taller than this reaches the
// library.
constexpr int32_t LargestRecordSide = 32767;

inline bool FitsRecord(const PhaseMap& map) {
    return map.width >= 0 && map.height >= 0 && map.width <= LargestRecordSide &&
           map.height <= LargestRecordSide;
}

// The host record of `map`, its data pointing at the map's values. The map
// must fit a record.
inline PhaseMapRecord RecordOf(PhaseMap& map) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(map.width);
    record.height = static_cast<int16_t>(map.height);
    record.data = map.values.data();
    return record;
}

}  // namespace tsq::cli
