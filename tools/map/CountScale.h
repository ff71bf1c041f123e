#pragma once
#include <cstdint>

#include "tools/map/PhaseMap.h"
#include "tools/map/RealMap.h"

namespace tsq::cli {

// How a real map becomes the library's int32 counts: the companion
// library's one rule for real maps (tsq_real_scale in tsq_refine.h), which
// the Python package follows too.
struct CountScale {
    double offset = 0.0;
    double countsPerUnit = 1.0;
    int32_t stepCounts = 0;
};

// The scale for `map` and `step` (in the map's unit, not zero). Throws
// std::range_error when the values span too many steps for the library's
// range, or the step is too small to scale.
CountScale ChooseScale(const RealMap& map, double step);

// The counts of `map` under `scale`; NaN becomes the no-data code.
PhaseMap ToCounts(const RealMap& map, const CountScale& scale);

// Moves each pixel of `values` by the whole steps the library moved its
// count from `before` to `after`: v + k * step, evaluated in float64, so that
// the result differs from the original by whole steps and nothing else, with
// no rounding of the values themselves. A pixel that does not move keeps its
// value bit for bit, NaN included; one the library took out of the data
// comes out as NaN. Returns whether float32 holds every moved value exactly,
// so that a float32 map can be written back as float32 with nothing rounded.
// Throws std::range_error, naming the first pixel in raster order, when a
// moved value is past the largest float64: an infinity is no measurement,
// so the map is refused rather than written with one. Throws
// std::logic_error if a count moved by a fraction of a step.
bool MoveByWholeSteps(RealMap& values, const PhaseMap& before, const PhaseMap& after, const CountScale& scale,
                      double step);

}  // namespace tsq::cli
