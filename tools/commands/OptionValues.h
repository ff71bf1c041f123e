#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tools/commands/ArgumentParser.h"
#include "tools/files/MapFile.h"

namespace tsq::cli {

// Parsers of option values; each throws ToolError (usage) naming the option
// and the text when it is not a valid value.

// The step as given: a number in the map's unit, and the same as int32 when
// it is a whole number in that range, as a map of counts needs.
struct StepValue {
    double real = 0.0;
    std::optional<int32_t> whole;
    std::string text;
};

// A finite number other than 0 (a step of 0 could move nothing).
StepValue ParseStep(const std::string& text);
// "WxH": two whole numbers from 0 to 2147483647.
MapSize ParseSize(const std::string& text);
// A whole number from 0 to 2^64 - 1.
uint64_t ParseSeed(const std::string& text);
// A whole number from 1 to 1024: maps connected at once.
size_t ParseJobs(const std::string& text);

// The options that say how to read map files, which every command that reads
// them takes: --format, --size, --skip-rows, --nodata VALUE (repeated for
// several), --real, and --nodata-nan, kept for the scripts that gave it when
// float maps needed it.
std::vector<OptionRule> ReadOptionRules();
ReadOptions ParseReadOptions(const ParsedArguments& arguments);

// The options to read `path` with: --format stands in for a name that tells
// no format (standard input, .dat, .asc), never for one that does, so that
// it can name the format of standard output without misreading a .npy.
ReadOptions ReadOptionsFor(const ReadOptions& options, const std::string& path);

}  // namespace tsq::cli
