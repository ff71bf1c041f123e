#pragma once
#include <cstdint>
#include <string>

#include "tools/files/MapFile.h"

namespace tsq::cli {

// Parsers of option values; each throws ToolError (usage) naming the option
// and the text when it is not a valid value.

// A whole number in the int32 range.
int32_t ParseStep(const std::string& text);
// "WxH": two whole numbers from 0 to 2147483647.
MapSize ParseSize(const std::string& text);
// A whole number from 0 to 2^64 - 1.
uint64_t ParseSeed(const std::string& text);

}  // namespace tsq::cli
