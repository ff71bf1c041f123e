#pragma once
// How much a single pixel scatters about the surface: the one thing the
// block samples average away, and all that a one-pixel region has.
#include "core/DataWindow2D.h"

namespace Velmor::Metrology::Analysis::Refine {

// The median absolute deviation of a normal law, over its standard
// deviation, is Phi^-1(3/4) = 0.6744897501960817; this is its inverse.
constexpr double MadToDeviation = 1.482602218505602;

// A robust estimate of the standard deviation of one pixel's value, in the
// map's units, from the host's values `window` and their region ids: from
// the median absolute second difference along rows of three neighbours in
// one region, which a smooth surface barely touches (for white noise of
// deviation s it has deviation s * sqrt(6)). Reads every row of a map of
// fewer than 128 rows, else rows height / 64 apart: between 64 and 127
// evenly spaced rows. 0 when no row holds three such neighbours. Throws
// std::bad_alloc when memory runs out.
double PixelNoise(const Core::DataWindow2D<int32_t>& window, const Core::DataWindow2D<int32_t>& ids);

}  // namespace Velmor::Metrology::Analysis::Refine
