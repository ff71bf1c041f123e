#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>

namespace tsq::cli {

// "12/40 files, 1 failed, 8.5 files/s" on one line of standard error,
// redrawn in place. Only for a terminal: the caller decides whether it is
// enabled, and a disabled line does nothing. Not thread-safe.
class ProgressLine {
public:
    ProgressLine(size_t total, bool enabled);

    // One more file is done. Redraws at most ten times a second, but always
    // for the last file and when the line was cleared.
    void Record(bool failed);
    // Erases the line so that something else can be printed.
    void Clear();
    // Leaves the final state on its own line.
    void Finish();

private:
    void Redraw();

    size_t total_;
    bool enabled_;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace tsq::cli
