#pragma once
#include "core/DataWindow2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"

namespace tsq::accuracy {

// What a careful user would write instead of the library: one least-squares
// fit over every valid pixel of 15 Zernike terms (Z2 to Z16, tilt to the
// secondary spherical, over the circle that encloses the data) plus one
// piston per region, solved with the core's equation solver. Each region is
// then moved by its piston relative to the largest region's, rounded to
// whole steps. False when the system cannot be solved; the window is then
// unchanged.
bool JoinByZernikeFit(Velmor::Metrology::Analysis::Core::DataWindow2D<double>& window,
                      Velmor::Metrology::Analysis::Core::RegionIdMatrix2D& ids,
                      Velmor::Metrology::Analysis::Core::RegionInfoArray& regions, double step);

}  // namespace tsq::accuracy
