#pragma once
#include <cstdint>
#include <string>

#include "tools/map/PhaseMap.h"

namespace tsq::cli {

struct ConnectionOutcome {
    bool ok = false;            // what the library returned
    double milliseconds = 0.0;  // the library call alone
    std::string reason;         // why it returned false, when it did
};

// Connects `map` in place through the library's exported entry point, the
// one a host calls, or with `threads` above 1 through the companion
// library's threaded call, which gives the same map. A map too large for the
// record is not passed on and counts as a false result. On false the map is
// as it was.
ConnectionOutcome ConnectMap(PhaseMap& map, int32_t step, int32_t threads = 1);

}  // namespace tsq::cli
