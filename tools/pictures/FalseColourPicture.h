#pragma once
#include <cstdint>

#include "tools/pictures/Canvas.h"
#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// The map in false colour, the perceptual map spanning its valid range and no
// data in grey, at its own size (shrunk only past the largest picture side),
// with a colour bar at its right labelled in whole and fractional steps (in
// counts when the step is 0). A shrunk pixel shows the mean of the valid
// pixels it stands for, and grey only when it stands for none.
Canvas DrawFalseColour(const PhaseMap& map, int32_t step);

}  // namespace tsq::cli
