#pragma once
#include "core/DataWindow2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"

#include <cstdint>

namespace tsq::accuracy {

// The Zernike terms of a joint fit, over the circle that encloses the data.
// Piston is never among them: the region pistons span it.
enum class ZernikeTerms {
    Fringe15,     // Z2 to Z16 in fringe order, tilt to the secondary spherical
    RadialOrder8  // every term of radial order 1 to 8: 44, 45 with piston
};
int32_t FittedTermCount(ZernikeTerms terms);

// What a careful user would write instead of the library: one least-squares
// fit over every valid pixel of the Zernike terms plus one piston per
// region, solved with the core's equation solver. Each region is then moved
// by its piston relative to the largest region's, rounded to whole steps.
// False when the system cannot be solved; the window is then unchanged.
bool JoinByZernikeFit(Velmor::Metrology::Analysis::Core::DataWindow2D<double>& window,
                      Velmor::Metrology::Analysis::Core::RegionIdMatrix2D& ids,
                      Velmor::Metrology::Analysis::Core::RegionInfoArray& regions, double step,
                      ZernikeTerms terms = ZernikeTerms::Fringe15);

}  // namespace tsq::accuracy
