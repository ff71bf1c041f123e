#pragma once
// Runs the maps of several kinds over a pool of threads. Each map is drawn
// and judged on its own thread (the library keeps no state between calls)
// and the figures are summed in seed order afterwards, so that every figure
// but the timings is the same whatever the thread count.
#include <cstdint>
#include <vector>

#include "bench/accuracy/KindTally.h"
#include "synth/MapKind.h"

namespace tsq::accuracy {

// Map k of each kind is drawn from seed firstSeed + k; progress goes to stderr.
std::vector<KindTally> RunKinds(const std::vector<synth::Kind>& kinds, int32_t cases, uint64_t firstSeed,
                                int32_t threads);

}  // namespace tsq::accuracy
