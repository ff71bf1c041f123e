/*
 * Turns option text into checked values for the commands. The parsers share ParseNumber, which
 * accepts a number only if it fills the whole text, and each adds its own limits and throws a
 * usage ToolError that quotes what was given. ParseReadOptions collects the options listed by
 * ReadOptionRules into one ReadOptions for the run, and ReadOptionsFor then adapts that to each
 * path.
 */
#include "tools/commands/OptionValues.h"
#include "tools/formats/MessageQuoting.h"

#include <charconv>
#include <cmath>

#include "tools/errors/ToolError.h"
#include "tools/files/PathNames.h"

namespace tsq::cli {
namespace {

// The whole of `text` as a number of type T, or false; a leading + is allowed.
template <class T>
bool ParseNumber(std::string_view text, T& value) {
    // from_chars takes no leading plus, so it is dropped here. It does take a minus, so "+-5"
    // would pass as -5 without the second test.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "12abc" stops before the end and is refused, though `value` may already hold 12: use it only
    // when the result is true.
    return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

StepValue ParseStep(const std::string& text) {
    StepValue step;
    step.text = text;
    // The finite test is needed because from_chars also reads "inf" and "nan" as numbers.
    if (!ParseNumber(text, step.real) || !std::isfinite(step.real))
        throw ToolError(ExitCode::Usage, "", "invalid step " + Quoted(text) + ": expected a number, for example 512 or 0.5");
    if (step.real == 0.0)
        throw ToolError(ExitCode::Usage, "", "a step of 0 moves nothing: give the size of one step, in counts or the map's unit");
    // The regions move by whole multiples of the step either way, but a sign
    // would flip the steps the tool reports; a caller who gave one likely
    // meant something else.
    if (step.real < 0.0)
        throw ToolError(ExitCode::Usage, "",
                        "invalid step " + Quoted(text) + ": a step is the size of one step, a positive number");
    // A step of 512 sets `whole` to 512, while 0.5 or 3000000000 leaves it empty; JoinMap refuses
    // a map of counts without it. The range test must come before the cast, which is undefined for
    // a value int32 cannot hold.
    if (step.real == std::trunc(step.real) && step.real >= INT32_MIN && step.real <= INT32_MAX)
        step.whole = static_cast<int32_t>(step.real);
    return step;
}

MapSize ParseSize(const std::string& text) {
    const size_t cross = text.find_first_of("xX");
    MapSize size;
    // "640x480" splits at index 3 into 640 and 480. In "640x480x2" the second part is "480x2",
    // which ParseNumber refuses. A side of 0 is accepted.
    if (cross == std::string::npos ||
        !ParseNumber(std::string_view(text).substr(0, cross), size.width) ||
        !ParseNumber(std::string_view(text).substr(cross + 1), size.height) || size.width < 0 || size.height < 0)
        throw ToolError(ExitCode::Usage, "", "invalid size " + Quoted(text) + ": expected WxH, for example 640x480");
    return size;
}

uint64_t ParseSeed(const std::string& text) {
    uint64_t seed = 0;
    if (text.empty() || text.front() == '-' || !ParseNumber(text, seed))
        throw ToolError(ExitCode::Usage, "", "invalid seed " + Quoted(text) + ": expected a whole number from 0");
    return seed;
}

size_t ParseJobs(const std::string& text) {
    constexpr uint32_t MostJobs = 1024;
    uint32_t jobs = 0;
    if (text.empty() || text.front() == '-' || !ParseNumber(text, jobs) || jobs < 1 || jobs > MostJobs)
        throw ToolError(ExitCode::Usage, "", "invalid job count " + Quoted(text) + ": expected a whole number from 1 to 1024");
    return jobs;
}

std::vector<OptionRule> ReadOptionRules() {
    return {{"format", 0, true}, {"size", 0, true},  {"skip-rows", 0, true}, {"nodata-nan", 0, false},
            {"nodata", 0, true}, {"real", 0, false}};
}

ReadOptions ParseReadOptions(const ParsedArguments& arguments) {
    ReadOptions options;
    if (const std::optional<std::string> format = arguments.Value("format")) {
        options.format = KindNamed(*format);
        if (!options.format)
            throw ToolError(ExitCode::Usage, "", "invalid format " + Quoted(*format) + ": expected npy, fits, text, csv or raw");
    }
    if (const std::optional<std::string> size = arguments.Value("size")) options.rawSize = ParseSize(*size);
    if (const std::optional<std::string> rows = arguments.Value("skip-rows")) {
        uint64_t count = 0;
        if (rows->empty() || rows->front() == '-' || !ParseNumber(*rows, count))
            throw ToolError(ExitCode::Usage, "", "invalid row count " + Quoted(*rows) + ": expected a whole number from 0");
        options.text.skipRows = static_cast<size_t>(count);
        // Recorded apart from the count, so that a given 0 can be told from no option at all.
        options.text.skipRowsGiven = true;
    }
    const auto nodata = arguments.everyValue.find("nodata");
    // The option may be repeated, so each value given is added, not just one.
    if (nodata != arguments.everyValue.end())
        for (const std::string& text : nodata->second) {
            double value = 0.0;
            // NaN is no data already; an infinity may mark it in a float file.
            if (!ParseNumber(text, value) || std::isnan(value))
                throw ToolError(ExitCode::Usage, "", "invalid no-data value " + Quoted(text) + ": expected a number, for example -9999");
            options.values.nodata.push_back(value);
        }
    options.values.real = arguments.Has("real");
    return options;
}

ReadOptions ReadOptionsFor(const ReadOptions& options, const std::string& path) {
    ReadOptions forPath = options;
    // A known extension overrides --format, which is left for standard input and for files whose
    // extension names no kind. The change is made on a copy, so one path's choice does not carry
    // over to the next.
    if (!IsStandardStream(path) && KindOfExtension(ExtensionOf(path))) forPath.format.reset();
    return forPath;
}

}  // namespace tsq::cli
