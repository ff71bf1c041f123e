#pragma once
#include <cstdint>

#include "DataWindow2D.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// Removes isolated pixels, specks and one-pixel lines from a window while
// straight and convex edges stay.
class Trimmer {
public:
    int32_t Passes = 2;
    // A valid cell with fewer valid cells among its 8 neighbours (decided on
    // the state before the pass; outside the window counts as no data) goes.
    int32_t MinNeighbours = 3;

    void Trim(DataWindow2D<double>& window);
    // Copies `source` into `target`, which has its geometry, and trims the
    // copy: the same cells as a copy followed by Trim, with the first pass
    // reading the source as it copies it, so the cells are read once.
    void TrimCopy(const DataWindow2D<double>& source, DataWindow2D<double>& target);

    const Status& GetStatus() const { return status_; }

private:
    Status status_{__LINE__, "Trimmer", ""};
};

}  // namespace Velmor::Metrology::Analysis::Core
