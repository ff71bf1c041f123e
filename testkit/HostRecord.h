#pragma once
// The host's record of a map held in a vector, as a host would hand it over.
#include <cstdint>
#include <vector>

#include "tsq_spider.h"

namespace tsq::testkit {

// The record of a width x height map over `pixels`. Sizes outside 16 bits
// wrap as the host's fields would; negative ones stay negative.
inline PhaseMapRecord RecordOf(std::vector<int32_t>& pixels, int32_t width, int32_t height) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    record.data = pixels.data();
    return record;
}

}  // namespace tsq::testkit
