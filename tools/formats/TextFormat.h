#pragma once
#include <string>
#include <string_view>

#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// Decodes a plain-text map: one row per line, values separated by commas (a
// line holding one) or by runs of white space. A field of "nan" (any case) or
// an empty field between commas means no data. Values are integers, or whole
// numbers in floating-point notation ("1.5e+03" is one, "1.5" is not) in
// the int32 range. Lines starting with '#' and CR before LF are skipped, and
// so are blank lines, but for those between the rows of a map one column
// wide: there an empty line is an empty field. Throws MalformedInput on a
// field that is not such a number, or on ragged rows.
PhaseMap DecodeText(std::string_view text);

// One line per row, values joined by `separator`, no data written as "nan".
std::string EncodeText(const PhaseMap& map, char separator);

}  // namespace tsq::cli
