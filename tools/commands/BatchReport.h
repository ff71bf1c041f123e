#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/ProgressLine.h"
#include "tools/errors/ToolError.h"

namespace tsq::cli {

// What processing one file printed, and how it ended.
struct FileReport {
    std::string standardOutput;
    std::string standardError;
    ExitCode code = ExitCode::Success;
    bool joined = false;       // the library took the map
    int64_t regionsMoved = 0;  // regions it added a step or more to
    bool checked = false;      // the check ran on it (unless --no-check)
    bool checkAsked = false;   // and its report was asked for (--check, --refine, --strict)
    bool off = false;          // and found a region off by whole steps
    bool doubtful = false;     // or a doubtful one, or failed
};

// Collects the reports of a batch from its workers and prints them in the
// order of the files, whichever finishes first, so that a run's output does
// not depend on its timing. The progress line counts files as they finish.
class BatchReport {
public:
    BatchReport(size_t files, bool showProgress);

    // Thread-safe. Prints this report and any that waited for it.
    void Deliver(size_t index, FileReport report);

    // The batch's exit code: input or output errors first, then a refused
    // map (a false from the library, or moved values float64 cannot hold),
    // then a map under --strict with a region not joined, else success.
    // Throws ToolError when standard output failed: the reports after the
    // failure were not printed.
    ExitCode Finish();

    // "3 of 4 maps joined, 5 regions moved, 1 failed"; when the check was
    // asked for or found a map with regions off or doubtful,
    // "..., 5 regions moved, 0 with off regions, 1 with doubtful regions,
    // 1 failed" (a map may have both).
    std::string Summary();

private:
    std::mutex mutex_;
    std::vector<std::optional<FileReport>> waiting_;
    size_t nextToPrint_ = 0;
    ExitCode worst_ = ExitCode::Success;
    size_t joined_ = 0, failed_ = 0, checkAsked_ = 0, off_ = 0, doubtful_ = 0;
    int64_t regionsMoved_ = 0;
    std::optional<ToolError> outputFailure_;  // the first write to standard output that failed
    ProgressLine progress_;
};

}  // namespace tsq::cli
