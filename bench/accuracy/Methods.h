#pragma once
// The ways of joining a map that the benchmark compares, each timed from the
// host's integer map to the integer map it gets back: the call, its first
// phase alone, the baseline, and the call or its first phase alone followed
// by the check (which leaves the map as it was) or by the refine. The first
// phase leaves far more regions wrong than the call: the check and the
// refine meet many more cases there.
#include <cstdint>
#include <vector>

#include "tsq_refine.h"
#include "synth/SpiderMap.h"

namespace tsq::accuracy {

enum class Method { FullCall, FirstPhase, Baseline, CallCheck, CallRefine, FirstPhaseCheck, FirstPhaseRefine };
constexpr Method AllMethods[] = {Method::FullCall,        Method::FirstPhase, Method::Baseline,
                                 Method::CallCheck,       Method::CallRefine, Method::FirstPhaseCheck,
                                 Method::FirstPhaseRefine};
constexpr int32_t MethodCount = 7;

const char* MethodName(Method method);

struct MethodResult {
    bool ok = false;              // what the call returned
    std::vector<int32_t> map;     // the host's array afterwards
    double milliseconds = 0.0;
    std::vector<TsqRegionReport> reports;  // the check's, for CallCheck and FirstPhaseCheck
};

// Runs `method` on the scrambled map of `c`.
MethodResult Run(Method method, const synth::Case& c);

}  // namespace tsq::accuracy
