#pragma once
// The three ways of joining a map that the benchmark compares, each timed
// from the host's integer map to the integer map it gets back.
#include <cstdint>
#include <vector>

#include "synth/SpiderMap.h"

namespace tsq::accuracy {

enum class Method { FullCall, FirstPhase, Baseline };
constexpr Method AllMethods[] = {Method::FullCall, Method::FirstPhase, Method::Baseline};
constexpr int32_t MethodCount = 3;

const char* MethodName(Method method);

struct MethodResult {
    bool ok = false;              // what the call returned
    std::vector<int32_t> map;     // the host's array afterwards
    double milliseconds = 0.0;
};

// Runs `method` on the scrambled map of `c`.
MethodResult Run(Method method, const synth::Case& c);

}  // namespace tsq::accuracy
