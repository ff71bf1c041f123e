#pragma once
// The yardstick of the shapes whose every region pays the first phase's
// solve: the time of one 7 x 7 solve, and the regions of a map.
#include <cstdint>
#include <vector>

namespace tsq::ratios {

// Milliseconds of one solve of the first phase's 7 x 7 system, the fastest
// of repeated batches.
double SolveMilliseconds();

// The regions the call labels in `map` (size x size).
int64_t RegionCount(std::vector<int32_t> map, int32_t size);

}  // namespace tsq::ratios
