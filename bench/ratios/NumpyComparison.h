#pragma once
// The user's alternative: a joint Zernike fit written in numpy
// (bench/numpy_zernike.py), on the same generated maps as the call.
#include <cstdint>
#include <string>

namespace tsq::ratios {

struct NumpyComparison {
    bool ran = false;
    int32_t maps = 0;
    double callMilliseconds = 0.0;   // the call's median time, summed over the maps
    double numpyMilliseconds = 0.0;  // the script's fit time, summed over the maps
};

// Draws `maps` standard-family maps (seeds 1 to maps), times the call on each
// and has `python` run `script` on the same maps and their region labels.
NumpyComparison CompareWithNumpy(const std::string& python, const std::string& script, int32_t maps);

}  // namespace tsq::ratios
