#pragma once
// Synthetic spider maps of a telescope-like test aperture, for tests, the
// demo and the accuracy benchmark. Never linked into the shared library.
#include <cstdint>
#include <vector>

namespace tsq::synth {

enum class Family { Standard, Hard };

struct Parameters {
    Family family = Family::Standard;
    // Outer diameter in pixels; 0 draws one from the family's range.
    int32_t diameter = 0;
    // Step (counts per wave); 0 draws one from the family's range.
    int32_t step = 0;
};

// One generated map. Every vector is row-major, width x height.
struct Case {
    int32_t width = 0;
    int32_t height = 0;
    int32_t step = 0;
    std::vector<int32_t> truth;      // the continuous surface, quantised; no data = 0x7FFFFFF8
    std::vector<int32_t> scrambled;  // truth with each region moved by whole steps
    std::vector<int32_t> labels;     // 4-connected region of each pixel, -1 where no data
    std::vector<int32_t> regionSteps;  // whole steps added to region i
    std::vector<int32_t> regionSizes;  // pixels of region i
};

// Same seed and parameters, same case, on every machine.
Case MakeCase(uint64_t seed, const Parameters& parameters);

// How a result compares with the truth, region by region. A region is joined
// when result - truth is the same whole multiple of the step on all its
// pixels and that multiple is the one most pixels share.
struct Score {
    int32_t regions = 0;
    int32_t regionsJoined = 0;
    int32_t largeRegions = 0;        // regions of 50 px or more
    int32_t largeRegionsJoined = 0;
    int64_t pixelsMisjoined = 0;
    std::vector<bool> joined;        // per region
    bool AllJoined() const { return regionsJoined == regions; }
    bool AllLargeJoined() const { return largeRegionsJoined == largeRegions; }
};

Score Judge(const Case& c, const std::vector<int32_t>& result);

}  // namespace tsq::synth
