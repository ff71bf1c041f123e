#pragma once
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// A raw map: width * height little-endian int32, row by row, nothing else.
// Throws MalformedInput on a negative size and when the byte count is not
// width * height * 4; a source that knows its size is checked before
// anything is read.
PhaseMap DecodeRaw(ByteSource& source, int32_t width, int32_t height);
PhaseMap DecodeRaw(std::string_view bytes, int32_t width, int32_t height);

std::string EncodeRaw(const PhaseMap& map);

}  // namespace tsq::cli
