#pragma once
// The connection algorithm: labels the regions of a phase window and removes
// from each a whole multiple of the step so that the regions join.
#include <cstdint>

#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/DataWindow2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "core/Status.h"

namespace Velmor::Metrology::Analysis::Connect {

using Core::Array;
using Core::DataMatrix2D;
using Core::DataWindow2D;
using Core::RegionIdMatrix2D;
using Core::RegionInfo;
using Core::RegionInfoArray;
using Core::Status;

// ==== driver and region shift ====

// Labels the regions of `window` and connects them. True when the labelling
// succeeded; the connection itself is best effort.
bool ConnectRegions(DataWindow2D<double>& window, double step);

// Runs the two phases over labelled regions; nothing for one region or none.
Status ConnectRegionSet(DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions,
                        double step);

// Subtracts `value` from every valid pixel of `region` (id match inside its
// bounding window).
void ShiftRegion(DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfo& region, double value);

// ==== first phase: least-squares connection ====

// ==== second phase: refinement across the gaps of one circle ====

}  // namespace Velmor::Metrology::Analysis::Connect
