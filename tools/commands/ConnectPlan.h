#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/ArgumentParser.h"
#include "tools/commands/OptionValues.h"
#include "tools/files/MapFile.h"

namespace tsq::cli {

// One input of a connect run and where its results go.
struct FilePlan {
    std::string input;
    std::optional<std::string> output;
    std::optional<std::string> picture;       // of the joined map
    std::optional<std::string> inputPicture;  // of the map as it came in
    std::optional<size_t> frame;              // of a stack: the frame this is for
    // With --png DIR: each region in its colour, those the check doubts
    // hatched, and the whole steps added to each.
    std::optional<std::string> regionsPicture;
    std::optional<std::string> movesPicture;

    // The input as messages name it: "cube.fits, frame 3" for a frame.
    std::string Named() const { return frame ? input + ", frame " + std::to_string(*frame) : input; }
};

struct ConnectPlan {
    StepValue step;
    bool json = false;
    // The check runs after every call unless --no-check, and warns of the
    // regions it cannot vouch for; --check adds its report on each region
    // (the table, and each region's state in the JSON); --refine: the refine
    // after the call, and the report after it; --strict: a region the check
    // does not find joined (off or doubtful) fails the map. --refine and
    // --strict ask for the report too.
    bool check = true;
    bool checkReport = false;
    bool refine = false;
    bool strict = false;
    // -q: errors only; the JSON lines and any map written to standard
    // output still come.
    bool quiet = false;
    std::optional<size_t> jobs;  // -j: maps (or a stack's frames) connected at once
    std::optional<std::string> unit;  // --unit: the map's unit, for pictures and the JSON
    ReadOptions read;
    std::vector<FilePlan> files;
    std::vector<std::string> directoriesToMake;  // --out-dir and --png or --png-input directories
};

// The options connect accepts.
std::vector<OptionRule> ConnectOptions();

// Checks the command line and decides every output path before any file is
// touched. Throws ToolError (usage) when the options contradict each other,
// when a raw input comes without --size, when an output would be an input,
// or when two results would go to one path.
ConnectPlan PlanConnect(const ParsedArguments& arguments);

}  // namespace tsq::cli
