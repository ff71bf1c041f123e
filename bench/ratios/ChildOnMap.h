#pragma once
// Figures that a process of its own must measure (its peak memory, the page
// faults and kernel time of its calls), taken in a child that starts fresh:
// nothing this program holds or has freed is counted or reused.
#include <cstdint>
#include <string>
#include <vector>

namespace tsq::ratios {

// Runs `self mode FILE SIZE STEP extra...` with `map` (size x size) in FILE
// and gives what the child printed; false when it could not run or did not
// exit with status 0.
bool RunChildOnMap(const std::string& self, const char* mode, const std::vector<int32_t>& map, int32_t size,
                   int32_t step, const std::vector<std::string>& extra, std::string& printed);

// The child's side: the size x size map from FILE.
bool ReadChildMap(const char* file, int32_t size, std::vector<int32_t>& pixels);

}  // namespace tsq::ratios
