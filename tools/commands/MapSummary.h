#pragma once
#include <cstdint>
#include <string>

#include "tools/files/MapFile.h"

namespace tsq::cli {

// The text `info` prints for one map: its format and size, valid pixels,
// value range, regions with their bounding windows, and what the library
// will make of it.
std::string SummariseMap(const std::string& path, const LoadedMap& loaded);

}  // namespace tsq::cli
