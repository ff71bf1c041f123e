#pragma once
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// How to take the lines of a text map: the first `skipRows` lines are not
// read at all; unless told how many to skip, a first row that looks like a
// header is refused rather than read as data.
struct TextLayout {
    size_t skipRows = 0;
    bool skipRowsGiven = false;
};

// Decodes a plain-text map: one row per line, values separated by commas (a
// line holding one) or by runs of white space. A field of "nan" (any case) or
// an empty field between commas means no data. A comma ending every row is a
// separator with nothing after it, not an empty last column; one ending only
// some rows is refused, with the line numbers. When every value is a whole
// number in the int32 range (in any notation: "1.5e+03" is one) the map is
// int32 counts; otherwise it is a real map. A byte-order mark, lines starting
// with '#' and CR before LF are skipped, and so are blank lines, but for
// those between the rows of a map one column wide: there an empty line is an
// empty field. The '#' lines above the first row go to `comments`, when
// given, each with its newline. Throws MalformedInput on a field that is not
// a number, on ragged rows, on ';' between fields, and on a first row that
// is a header: one with another count of fields than the rows below, or
// values running 0, 1, 2, ... (or 1, 2, 3, ...) across eight or more columns
// over a row that does not run so.
MapValues DecodeText(std::string_view text, const TextLayout& layout = {}, std::string* comments = nullptr);
// The same from a source, read whole: at most 256 MiB of text, a refusal
// (MalformedInput) for more.
MapValues DecodeText(ByteSource& source, const TextLayout& layout = {}, std::string* comments = nullptr);

// `comments` (whole lines, as DecodeText gives them), then one line per
// row, values joined by `separator`, no data written as "nan". Each value
// is the shortest text that reads back as the same double
// (std::to_chars), so a map read and written again is the same map.
std::string EncodeText(const PhaseMap& map, char separator, const std::string& comments = "");
std::string EncodeText(const RealMap& map, char separator, const std::string& comments = "");

}  // namespace tsq::cli
