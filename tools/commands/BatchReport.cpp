#include "tools/commands/BatchReport.h"

#include <cstdio>

#include "tools/files/StandardOutput.h"

namespace tsq::cli {
namespace {

int Severity(ExitCode code) {
    switch (code) {
        case ExitCode::Success: return 0;
        case ExitCode::Doubtful: return 1;
        case ExitCode::ConnectionFailed: return 2;
        case ExitCode::Usage: return 3;
        case ExitCode::InputOutput: return 4;
    }
    return 4;
}

}  // namespace

BatchReport::BatchReport(size_t files, bool showProgress) : waiting_(files), progress_(files, showProgress) {}

void BatchReport::Deliver(size_t index, FileReport report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Severity(report.code) > Severity(worst_)) worst_ = report.code;
    const bool failed = report.code != ExitCode::Success;
    joined_ += report.joined ? 1 : 0;
    failed_ += failed ? 1 : 0;
    regionsMoved_ += report.regionsMoved;
    checkAsked_ += report.checkAsked ? 1 : 0;
    off_ += report.off ? 1 : 0;
    doubtful_ += report.doubtful ? 1 : 0;
    waiting_[index] = std::move(report);
    // Standard output is often the same terminal: the line makes way for
    // whatever is printed, and comes back below it.
    if (waiting_[nextToPrint_]) progress_.Clear();
    for (; nextToPrint_ < waiting_.size() && waiting_[nextToPrint_]; ++nextToPrint_) {
        FileReport& ready = *waiting_[nextToPrint_];
        // Once standard output has failed, the rest of the batch still
        // reports its errors on standard error.
        if (!outputFailure_) {
            try {
                WriteStandardOutput(ready.standardOutput);
            } catch (const ToolError& failure) {
                outputFailure_ = failure;
            }
        }
        std::fwrite(ready.standardError.data(), 1, ready.standardError.size(), stderr);
        waiting_[nextToPrint_].reset();
    }
    progress_.Record(failed);
}

std::string BatchReport::Summary() {
    const std::lock_guard<std::mutex> lock(mutex_);
    char text[200];
    std::snprintf(text, sizeof text, "%zu of %zu %s joined, %lld %s moved, ", joined_, waiting_.size(),
                  waiting_.size() == 1 ? "map" : "maps", static_cast<long long>(regionsMoved_),
                  regionsMoved_ == 1 ? "region" : "regions");
    std::string summary = text;
    // The check runs by default; its counts come when it was asked for, or
    // when it found something.
    if (checkAsked_ > 0 || off_ > 0 || doubtful_ > 0)
        summary +=
            std::to_string(off_) + " with off regions, " + std::to_string(doubtful_) + " with doubtful regions, ";
    return summary + std::to_string(failed_) + " failed";
}

ExitCode BatchReport::Finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    progress_.Finish();
    if (outputFailure_) throw *outputFailure_;
    return worst_;
}

}  // namespace tsq::cli
