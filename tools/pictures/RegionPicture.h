#pragma once
#include "tools/pictures/Canvas.h"
#include "tools/map/RegionLabels.h"

namespace tsq::cli {

// Each region in its own colour, pixels of no region in grey, and each region
// large enough to hold its label marked with its id at its centre: the pixel
// of the region nearest its centroid, so that the label sits on the region
// even when the region is not convex. The picture is the map's size, shrunk
// like the false-colour one; a shrunk pixel shows the first region in raster
// order among the map pixels it stands for.
Canvas DrawRegions(const RegionLabels& labels);

}  // namespace tsq::cli
