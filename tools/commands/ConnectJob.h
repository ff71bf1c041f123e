#pragma once
// One input of connect, in the steps it goes through: read, join, check,
// write, report. Each step is a function of its own, so that a test can run
// it on what the step before gave.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/BatchReport.h"
#include "tools/commands/ConnectPlan.h"
#include "tools/commands/MapJoin.h"
#include "tools/files/MapFile.h"
#include "tools/map/MapCheck.h"
#include "tools/map/MapRegions.h"

namespace tsq::cli {

// The regions of the joined map and the whole steps added to each.
struct RegionMoves {
    MapRegions found;
    std::vector<int64_t> moved;

    int64_t RegionsMoved() const;
};

// What the join gave, for the steps after it.
struct JoinedInput {
    MapFormat format;        // the input's, as read
    int32_t width = 0;       // the input's sizes: a map the library never
    int32_t height = 0;      // saw has no counts to tell them
    bool real = false;
    std::optional<double> span;  // of its values, in its own unit
    std::optional<std::string> unit;  // the name of that unit, when given (see UnitOf)
    MapJoin join;
    std::optional<RegionMoves> moves;  // none for a real map the library never saw
};

// Reads the input and joins it (and refines it, when asked). Throws ToolError
// for the input that cannot be read.
JoinedInput ReadAndJoin(const ConnectPlan& plan, const FilePlan& file);
// The same for a map already read: a 2-d file's, or one frame of a stack.
JoinedInput JoinLoaded(const ConnectPlan& plan, LoadedMap loaded);

// The unit to label the map's values with: --unit's, else the file's own
// (a FITS BUNIT).
std::optional<std::string> UnitOf(const ConnectPlan& plan, const MapFormat& format);

// The HISTORY line of a written FITS file: what the tool did to the map.
std::string JoinHistory(const StepValue& step, int64_t regionsMoved, size_t frames);

// The check of the joined counts, the refine's moves included: only when it
// is asked for and the join succeeded with regions to report on.
std::optional<CheckVerdict> CheckJoined(const ConnectPlan& plan, const JoinedInput& input);

// Writes the output map and the pictures the plan asks for, only after a
// join that succeeded; the regions' picture hatches those `verdict` does
// not find joined. The warning when the output's type could not hold
// every moved value and a wider one was written (see KeepOrWiden). Throws
// ToolError on a failed write.
std::optional<std::string> WriteOutputs(const ConnectPlan& plan, const FilePlan& file, const JoinedInput& input,
                                        const std::optional<CheckVerdict>& verdict = std::nullopt);

// What to tell the user about the input, and how to exit for it.
FileReport ReportOn(const ConnectPlan& plan, const FilePlan& file, const JoinedInput& input,
                    const std::optional<CheckVerdict>& verdict, const std::optional<std::string>& widened);

// Runs the steps above for one input and says what happened. Never throws:
// every failure becomes the report's message and exit code, so that one bad
// file does not stop a batch.
FileReport RunConnectJob(const ConnectPlan& plan, const FilePlan& file);

}  // namespace tsq::cli
