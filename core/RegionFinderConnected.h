#pragma once
#include <cstdint>

#include "DataWindow2D.h"
#include "RegionIdMatrix2D.h"
#include "RegionInfo.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// Labels the 4-connected regions of valid cells of a window.
//
//        . N .
//        W x E      x joins the valid neighbours that share an edge with it;
//        . S .      diagonal neighbours never join, so two regions that touch
//                   only at a corner stay apart.
//
// Ids are 0, 1, 2, ... in the raster order of each region's first pixel; the
// regions array lists them in id order with their exact bounding windows.
class RegionFinderConnected {
public:
    // Regions of fewer pixels are not listed and their pixels keep "no region".
    int32_t MinimumSize = 0;

    void SetMatrix(const DataWindow2D<double>& window) { window_ = window; }

    // Fills `ids` and `regions`. On failure the status has code 3 (memory) or
    // code 6 (the ids' geometry differs from the window's).
    void MakeRegions(RegionIdMatrix2D& ids, RegionInfoArray& regions);

    const Status& GetStatus() const { return status_; }

private:
    DataWindow2D<double> window_;
    Status status_{__LINE__, "RegionFinderConnected", ""};
};

}  // namespace Velmor::Metrology::Analysis::Core
