#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tsq::cli {

// A map of real values in its file's own unit (waves, nanometres, ...), row
// by row, row 0 first; NaN where there is no data. The library never sees
// one: the tool scales it to int32 counts first.
struct RealMap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> values;

    size_t PixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

}  // namespace tsq::cli
