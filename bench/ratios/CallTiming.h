#pragma once
// Times of one call and of its floor, the tight loop that converts the same
// map to double and back into buffers allocated and touched beforehand.
#include <cstdint>
#include <vector>

namespace tsq::ratios {

// Milliseconds of the tight loop over `map` (size x size), the fastest of
// repeated runs.
double FloorMilliseconds(const std::vector<int32_t>& map, int32_t size);

struct CallResult {
    double milliseconds = 0.0;   // the fastest of the repetitions
    bool ok = false;             // what the call returned
    std::vector<int32_t> output; // the host's array after the call
};

// Milliseconds of tsq_connect_spider on `map` (width x height), the fastest
// of repeated calls, each on a fresh copy of it made before its clock starts.
CallResult TimeCall(const std::vector<int32_t>& map, int32_t width, int32_t height, int32_t step);

}  // namespace tsq::ratios
