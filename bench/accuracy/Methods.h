#pragma once
// The ways of joining a map that the benchmark compares, each timed from the
// host's integer map to the integer map it gets back: the call, its first
// phase alone, the baseline, and the call followed by the check (which
// leaves the map as the call did) or by the refine.
#include <cstdint>
#include <vector>

#include "tsq_refine.h"
#include "synth/SpiderMap.h"

namespace tsq::accuracy {

enum class Method { FullCall, FirstPhase, Baseline, CallCheck, CallRefine };
constexpr Method AllMethods[] = {Method::FullCall, Method::FirstPhase, Method::Baseline, Method::CallCheck,
                                 Method::CallRefine};
constexpr int32_t MethodCount = 5;

const char* MethodName(Method method);

struct MethodResult {
    bool ok = false;              // what the call returned
    std::vector<int32_t> map;     // the host's array afterwards
    double milliseconds = 0.0;
    std::vector<TsqRegionReport> reports;  // the check's, for CallCheck
};

// Runs `method` on the scrambled map of `c`.
MethodResult Run(Method method, const synth::Case& c);

}  // namespace tsq::accuracy
