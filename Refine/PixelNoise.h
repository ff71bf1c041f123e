#pragma once
// How much a single pixel scatters about the surface: the one thing the
// block samples average away, and all that a one-pixel region has.
#include "core/DataWindow2D.h"

namespace Velmor::Metrology::Analysis::Refine {

// A robust estimate of the standard deviation of one pixel's value, in the
// map's units, from the host's values `window` and their region ids: from the median absolute second difference along rows of
// three neighbours in one region, which a smooth surface barely touches
// (for white noise of deviation s it has deviation s * sqrt(6)). Reads at
// most 64 evenly spaced rows. 0 when no row holds three such
// neighbours. Throws std::bad_alloc when memory runs out.
double PixelNoise(const Core::DataWindow2D<int32_t>& window, const Core::DataWindow2D<int32_t>& ids);

}  // namespace Velmor::Metrology::Analysis::Refine
