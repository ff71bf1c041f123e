#pragma once
#include <cstdint>
#include <string>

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
};

// Parses the command line; false (with `error` set) on a bad argument.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* Usage();

}  // namespace tsq::accuracy
