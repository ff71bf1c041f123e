#pragma once
// The memory one call needs beyond the host's array, measured in a child
// process so that nothing else this program holds is counted.
#include <cstdint>
#include <string>
#include <vector>

namespace tsq::ratios {

// The argument that makes this program the child.
constexpr const char* PeakChildMode = "--peak-child";

// Runs this program again as `self --peak-child FILE SIZE STEP` on `map`
// (size x size) and gives the child's peak resident set during its one call
// minus its resident set just before it, which holds the map, in bytes; -1
// when the child failed.
int64_t PeakBytesBeyondMap(const std::string& self, const std::vector<int32_t>& map, int32_t size, int32_t step);

// The child's side: reads the map, calls once, prints the bytes. The exit
// status is 0 on success.
int RunPeakChild(const char* file, int32_t size, int32_t step);

}  // namespace tsq::ratios
