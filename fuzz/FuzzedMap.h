#pragma once
// A host's map as the fuzz targets of the library's calls draw it from their
// input bytes: a step, and pixels given value by value (sides from -4 to 96)
// or drawn as a spider map (sides from -4 to 512).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "tsq_spider.h"

namespace tsq::fuzz {

struct FuzzedMap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t step = 0;
    // Exactly width x height values, or one guard value when the size is
    // empty or negative, which no call may touch either.
    std::vector<int32_t> pixels;
};

FuzzedMap ConsumeMap(FuzzedDataProvider& bytes);

// The host's record of `map`: its sizes, its pixels, and the bytes the host
// owns (and the padding) filled with one drawn byte, so that a call reading
// them would show.
PhaseMapRecord ConsumeRecord(FuzzedDataProvider& bytes, FuzzedMap& map);

}  // namespace tsq::fuzz
