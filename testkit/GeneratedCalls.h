#pragma once
// The call, and its first phase alone, run on maps of a generated case, as
// a host would run them: what the tests and benchmarks judge against the
// case's truth.
#include <cstdint>
#include <vector>

#include "synth/SpiderMap.h"

namespace tsq::testkit {

struct CallResult {
    bool ok = false;           // what the call returned
    std::vector<int32_t> map;  // the host's array afterwards
};

// tsq_connect_spider on `map`, a map of the case's size, at the case's step.
CallResult CallOn(const synth::Case& c, std::vector<int32_t> map);

// The same from the host's map to the host's map, with only the first phase
// between the labelling and the export; like the call, a phase that fails
// still gives the map back.
CallResult FirstPhaseOn(const synth::Case& c, std::vector<int32_t> map);

}  // namespace tsq::testkit
