#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "synth/MapKind.h"

namespace tsq::accuracy {

struct Options {
    int32_t cases = 100;        // per family
    bool standard = true;
    bool hard = true;
    bool ragged = false;        // standard maps with a ragged aperture edge
    bool steep = false;         // small apertures, 5 to 20 waves of departure
    uint64_t seed = 1;          // case k of a family is drawn from seed + k
    int32_t diameter = 0;       // 0: drawn per case
    bool json = false;          // stdout holds the JSON lines alone
    bool failures = false;      // a table per failing case and the class breakdown
    // When not empty, the per-kind table of these kinds in place of the
    // families' tables.
    std::vector<synth::Kind> kinds;
    int32_t threads = 0;        // for the per-kind table; 0: one per core
};

// Parses the command line; false (with `error` set) on a bad argument.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* Usage();

}  // namespace tsq::accuracy
