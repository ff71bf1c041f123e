#pragma once
// What the kernel does for the call: a fresh process's calls after its
// first, the page faults each takes and the share of their time spent in the
// kernel (mostly zeroing pages that are new to the process). A call that
// gets its blocks back from the heap that its predecessor left takes almost
// none of either.
#include <cstdint>
#include <string>
#include <vector>

namespace tsq::ratios {

// The argument that makes this program the child.
constexpr const char* FreshCallsChildMode = "--fresh-calls-child";

// Figures of the calls after the first. The second call is apart: the
// first call's blocks, larger than the C library's first mmap threshold,
// were mapped and returned whole, and only their frees raise the threshold
// so that the second call takes its blocks from the heap, which grows for
// them once.
struct FreshCalls {
    bool ok = false;
    int32_t calls = 0;          // calls measured: all but the first
    double faultsPerCall = 0;   // minor page faults, mean over those calls
    int64_t secondFaults = 0;   // those of the second call
    int64_t mostLaterFaults = 0; // the most that one call after the second took
    double kernelShare = 0;     // system time over user and system time
};

// Runs this program again as `self --fresh-calls-child FILE SIZE STEP CALLS`
// on `map` (size x size), CALLS being `calls` (at least 2), and gives what
// the child measured.
FreshCalls MeasureFreshCalls(const std::string& self, const std::vector<int32_t>& map, int32_t size, int32_t step,
                             int32_t calls);

// The child's side: `calls` calls, each on a fresh copy of the map in one
// host array that is written before the call's figures start; prints the
// figures of all calls but the first. The exit status is 0 on success.
int RunFreshCallsChild(const char* file, int32_t size, int32_t step, int32_t calls);

}  // namespace tsq::ratios
