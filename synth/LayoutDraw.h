#pragma once
#include <cstdint>

#include "synth/Random.h"
#include "synth/SpiderMap.h"

namespace tsq::synth {

// Draws the aperture and the surface of one case in a frame of width x
// height pixels: where the outer circle, the obscuration, the vanes and the
// dust lie, and which terms make the surface. The speck count is a target;
// the mask records how many found a place.
Layout DrawLayout(Random& random, Family family, double diameter, int32_t width, int32_t height);

}  // namespace tsq::synth
