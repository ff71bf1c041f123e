#pragma once
#include <cstdint>
#include <string>

#include <optional>
#include <utility>

#include "tools/commands/OptionValues.h"
#include "tools/files/MapFile.h"
#include "tools/map/MapConnection.h"
#include "tools/map/MapRegions.h"

namespace tsq::cli {

// What `info` learns of one map: its format and size, valid pixels, value
// range, regions with their bounding windows, what the library will make of
// it, and, given a step, what a call on a copy of it returned.
struct MapFacts {
    std::string format;
    bool real = false;
    int32_t width = 0, height = 0;
    int64_t pixels = 0, valid = 0;
    int64_t otherNoDataCodes = 0;  // no data coded above TSQ_INVALID_PHASE
    std::optional<std::pair<double, double>> range;  // of the valid values
    std::optional<MapRegions> regions;                // unless too large for the library
    std::string verdict;
    std::optional<ConnectionOutcome> trial;
    int64_t regionsMoved = 0;  // by the trial
};

// Throws ToolError (usage) when `step` cannot join this map: see JoinMap.
MapFacts StudyMap(const LoadedMap& loaded, const std::optional<StepValue>& step);

// The lines info prints, and its one JSON line with --json.
std::string SummaryText(const std::string& path, const MapFacts& facts);
std::string SummaryJson(const std::string& path, const MapFacts& facts);

}  // namespace tsq::cli
