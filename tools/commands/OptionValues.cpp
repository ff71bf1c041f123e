#include "tools/commands/OptionValues.h"

#include <charconv>

#include "tools/files/ToolError.h"

namespace tsq::cli {
namespace {

// The whole of `text` as a number of type T, or false.
template <class T>
bool ParseWhole(std::string_view text, T& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

int32_t ParseStep(const std::string& text) {
    int32_t step = 0;
    if (!ParseWhole(text, step))
        throw ToolError(ExitCode::Usage, "", "invalid step '" + text + "': expected a whole number in the int32 range");
    return step;
}

MapSize ParseSize(const std::string& text) {
    const size_t cross = text.find_first_of("xX");
    MapSize size;
    if (cross == std::string::npos ||
        !ParseWhole(std::string_view(text).substr(0, cross), size.width) ||
        !ParseWhole(std::string_view(text).substr(cross + 1), size.height) || size.width < 0 || size.height < 0)
        throw ToolError(ExitCode::Usage, "", "invalid size '" + text + "': expected WxH, for example 640x480");
    return size;
}

uint64_t ParseSeed(const std::string& text) {
    uint64_t seed = 0;
    if (text.empty() || text.front() == '-' || !ParseWhole(text, seed))
        throw ToolError(ExitCode::Usage, "", "invalid seed '" + text + "': expected a whole number from 0");
    return seed;
}

}  // namespace tsq::cli
