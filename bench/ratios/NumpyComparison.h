#pragma once
// The user's alternative: a joint Zernike fit written in numpy
// (bench/numpy_zernike.py), on the same generated maps as the call.
#include <cstdint>
#include <string>

namespace tsq::ratios {

struct NumpyComparison {
    bool ran = false;
    int32_t maps = 0;
    double callMilliseconds = 0.0;  // the call's fastest time, summed over the maps
    // The script's fit time, summed over the maps: with numpy's lstsq on the
    // design matrix, and with the normal equations gathered by region.
    double lstsqMilliseconds = 0.0;
    double normalMilliseconds = 0.0;
};

// Draws `maps` standard-family maps (seeds 1 to maps), times the call on each
// and has `python` run `script` both ways on the same maps and their region
// labels.
NumpyComparison CompareWithNumpy(const std::string& python, const std::string& script, int32_t maps);

}  // namespace tsq::ratios
