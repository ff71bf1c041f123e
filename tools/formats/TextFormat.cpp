#include "tools/formats/TextFormat.h"
#include "tools/formats/MessageQuoting.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/formats/MalformedInput.h"

namespace tsq::cli {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view field) {
    while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
    return field;
}

bool IsNanWord(std::string_view field) {
    if (field.size() != 3) return false;
    const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    return lower(field[0]) == 'n' && lower(field[1]) == 'a' && lower(field[2]) == 'n';
}

// A field as a message quotes it: long ones cut short.
std::string Shown(std::string_view field) {
    constexpr size_t Longest = 24;
    return field.size() > Longest ? Quoted(field.substr(0, Longest)) + "..." : Quoted(field);
}

std::string Where(size_t line, size_t field) {
    return "line " + std::to_string(line) + ", field " + std::to_string(field);
}

// from_chars takes no leading '+', which other writers may emit.
std::string_view WithoutPlus(std::string_view field) {
    if (field.size() > 1 && field.front() == '+') field.remove_prefix(1);
    return field;
}

// The value of one field, NaN for no data; `allWhole` turns false at the
// first value that int32 counts cannot hold.
double ParseValue(std::string_view field, size_t line, size_t index, bool& allWhole) {
    if (field.empty() || IsNanWord(field)) return std::nan("");
    const std::string_view digits = WithoutPlus(field);
    const char* end = digits.data() + digits.size();

    int64_t integer = 0;
    auto [integerEnd, integerError] = std::from_chars(digits.data(), end, integer);
    if (integerError == std::errc() && integerEnd == end) {
        if (integer < INT32_MIN || integer > INT32_MAX) allWhole = false;
        return static_cast<double>(integer);
    }
    double real = 0.0;
    auto [realEnd, realError] = std::from_chars(digits.data(), end, real);
    if (realEnd != end || (realError != std::errc() && realError != std::errc::result_out_of_range) ||
        std::isnan(real))
        throw MalformedInput(Where(line, index) + ": " + Shown(field) + " is not a number");
    if (realError != std::errc() || std::isinf(real))
        throw MalformedInput(Where(line, index) + ": " + Shown(field) + " is not a finite number");
    if (!(real >= double{INT32_MIN} && real <= double{INT32_MAX}) || real != std::trunc(real)) allWhole = false;
    return real;
}

// Appends the values of one line; returns how many there were.
size_t ParseLine(std::string_view line, size_t lineNumber, std::vector<double>& values, bool& allWhole) {
    size_t count = 0;
    if (line.find(',') != std::string_view::npos) {
        for (;;) {
            const size_t comma = line.find(',');
            values.push_back(ParseValue(Trimmed(line.substr(0, comma)), lineNumber, ++count, allWhole));
            if (comma == std::string_view::npos) break;
            line.remove_prefix(comma + 1);
        }
        return count;
    }
    for (size_t at = 0; at < line.size();) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        if (end > at) values.push_back(ParseValue(line.substr(at, end - at), lineNumber, ++count, allWhole));
        at = end;
    }
    return count;
}

std::string HeaderHint(size_t line) {
    return "; if line " + std::to_string(line) + " is a header, give --skip-rows " + std::to_string(line);
}

// Runs first, first + 1, ... across `width` values from `at`.
bool RunsByOne(const std::vector<double>& values, size_t at, size_t width) {
    for (size_t i = 1; i < width; ++i)
        if (values[at + i] != values[at] + static_cast<double>(i)) return false;
    return true;
}

// Column numbers, 0 or 1 first, over a row that does not run the same way
// (a plane rising one count per column is data, not a header). Narrow maps
// are left alone: there a short run is as likely to be data.
bool StartsWithColumnNumbers(const std::vector<double>& values, size_t width) {
    constexpr size_t NarrowestNumbered = 8;
    if (width < NarrowestNumbered || values.size() < 2 * width) return false;
    if (values[0] != 0.0 && values[0] != 1.0) return false;
    return RunsByOne(values, 0, width) && !RunsByOne(values, width, width);
}

// The values as the library's counts: every one is whole and in range, and
// NaN is no data.
PhaseMap CountsOf(int32_t width, int32_t height, const std::vector<double>& values) {
    PhaseMap map{width, height, std::vector<int32_t>(values.size())};
    for (size_t i = 0; i < values.size(); ++i)
        map.values[i] = std::isnan(values[i]) ? TSQ_INVALID_PHASE : static_cast<int32_t>(values[i]);
    return map;
}

// Whether a comma-separated line ends in a separator with nothing after it.
bool EndsInSeparator(std::string_view line) { return !line.empty() && line.back() == ','; }

}  // namespace

MapValues DecodeText(std::string_view text, const TextLayout& layout, std::string* comments) {
    constexpr std::string_view ByteOrderMark("\xEF\xBB\xBF");
    if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark) text.remove_prefix(ByteOrderMark.size());
    std::vector<double> values;
    bool allWhole = true;
    int32_t height = 0;
    size_t width = 0, firstRowLine = 0;
    bool rowsEndInSeparator = false;  // as the first row does
    size_t lineNumber = 0;
    size_t blanksSinceRow = 0;
    const auto addRow = [&] {
        if (height == INT32_MAX) throw MalformedInput("too many rows");
        ++height;
    };
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (++lineNumber <= layout.skipRows) continue;
        if (!line.empty() && line.front() == '#') {
            if (comments != nullptr && firstRowLine == 0) comments->append(line).append("\n");
            continue;
        }
        if (line.empty()) {
            ++blanksSinceRow;
            continue;
        }
        // In a map one column wide an empty field is an empty line; between
        // two rows it is a pixel without data, not a line to skip.
        if (firstRowLine != 0 && width == 1)
            for (; blanksSinceRow > 0; --blanksSinceRow) {
                values.push_back(std::nan(""));
                addRow();
            }
        blanksSinceRow = 0;
        if (line.find(';') != std::string_view::npos && line.find(',') == std::string_view::npos)
            throw MalformedInput("line " + std::to_string(lineNumber) +
                                 ": fields separated by ';'; the tool reads ',' or white space between them");

        const bool firstRow = firstRowLine == 0;
        const bool hintHeader = firstRow && !layout.skipRowsGiven;
        // A writer that ends every row in a comma means nothing by the last
        // one; ending only some is a column that some rows lack.
        const bool endsInSeparator = EndsInSeparator(line);
        if (firstRow) {
            rowsEndInSeparator = endsInSeparator;
        } else if (endsInSeparator != rowsEndInSeparator) {
            const size_t with = endsInSeparator ? lineNumber : firstRowLine, without = endsInSeparator ? firstRowLine : lineNumber;
            throw MalformedInput("line " + std::to_string(with) + " ends in ',' and line " + std::to_string(without) +
                                 " does not; a separator must end every row or none (write nan for no data)");
        }
        const std::string_view fields = endsInSeparator ? line.substr(0, line.size() - 1) : line;
        size_t count = 0;
        try {
            // A row that was one comma is one empty field.
            if (fields.empty()) {
                values.push_back(std::nan(""));
                count = 1;
            } else {
                count = ParseLine(fields, lineNumber, values, allWhole);
            }
        } catch (const MalformedInput& malformed) {
            if (!hintHeader) throw;
            throw MalformedInput(malformed.what() + HeaderHint(lineNumber));
        }
        if (firstRow) {
            width = count;
            firstRowLine = lineNumber;
            if (width > INT32_MAX) throw MalformedInput("line " + std::to_string(lineNumber) + " is too long");
        } else if (count != width) {
            const bool secondRow = height == 1 && !layout.skipRowsGiven;
            throw MalformedInput("ragged rows: line " + std::to_string(lineNumber) + " has " +
                                 std::to_string(count) + " values, line " + std::to_string(firstRowLine) +
                                 " has " + std::to_string(width) + (secondRow ? HeaderHint(firstRowLine) : ""));
        }
        addRow();
    }
    if (!layout.skipRowsGiven && height >= 2 && StartsWithColumnNumbers(values, width))
        throw MalformedInput("line " + std::to_string(firstRowLine) + " holds the column numbers " +
                             (values[0] == 0.0 ? "0, 1, 2" : "1, 2, 3") + ", ..., not data; give --skip-rows " +
                             std::to_string(firstRowLine) + " to skip it, or --skip-rows 0 to read it");
    MapValues map;
    if (allWhole) {
        map.counts = CountsOf(static_cast<int32_t>(width), height, values);
    } else {
        map.real = RealMap{static_cast<int32_t>(width), height, std::move(values)};
    }
    return map;
}

namespace {

// One line a row, its fields joined by `separator`, "nan" where a cell holds
// no data, each value in the shortest form that reads back the same.
template <typename Value, typename Absent>
std::string EncodeRows(const std::vector<Value>& values, int32_t width, int32_t height, char separator,
                       size_t bytesPerValue, Absent absent, const std::string& comments) {
    std::string text;
    text.reserve(comments.size() + values.size() * bytesPerValue);
    text += comments;
    char number[32];
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            if (c > 0) text += separator;
            const Value value = values[static_cast<size_t>(r) * static_cast<size_t>(width) + c];
            if (absent(value)) {
                text += "nan";
                continue;
            }
            const auto written = std::to_chars(number, number + sizeof number, value);
            text.append(number, written.ptr);
        }
        text += '\n';
    }
    return text;
}

}  // namespace

std::string EncodeText(const PhaseMap& map, char separator, const std::string& comments) {
    return EncodeRows(map.values, map.width, map.height, separator, 9, [](int32_t v) { return !HoldsData(v); },
                      comments);
}

std::string EncodeText(const RealMap& map, char separator, const std::string& comments) {
    return EncodeRows(map.values, map.width, map.height, separator, 12, [](double v) { return std::isnan(v); },
                      comments);
}

namespace {

// A text map is read whole before it is decoded, so its size is bounded: an
// endless device or pipe is refused instead of filling memory. 256 MiB of
// text hold some 20 million values, a 4500 x 4500 map; larger maps belong in
// .npy files, whose header declares their size.
constexpr uint64_t LargestTextMap = uint64_t{256} << 20;

}  // namespace

MapValues DecodeText(ByteSource& source, const TextLayout& layout, std::string* comments) {
    const std::string tooLarge = "more than the 256 MiB of text a map may hold; write it as .npy";
    if (const std::optional<uint64_t> left = source.Remaining(); left && *left > LargestTextMap)
        throw MalformedInput(tooLarge);
    const std::string text = source.Read(LargestTextMap + 1);
    if (text.size() > LargestTextMap) throw MalformedInput(tooLarge);
    return DecodeText(std::string_view(text), layout, comments);
}

}  // namespace tsq::cli
