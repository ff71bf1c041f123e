#pragma once
#include <cstdint>

#include "DataWindow2D.h"
#include "Executor.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// An amount for each id of a window's ids: a cell whose id is below `count`
// and whose amount is not 0 loses that amount, if it holds data.
struct MovesById {
    const DataWindow2D<int32_t>& ids;
    const double* amounts;
    int32_t count;
};

}  // namespace Velmor::Metrology::Analysis::Core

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
    // Moves the cells of `window` by `moves` (whose ids have its geometry)
    // and trims it in place: the same cells as the moves followed by Trim,
    // with each row moved as the first pass reads it.
    void TrimMoved(DataWindow2D<double>& window, const MovesById& moves);
    // The same cells, in bands of rows on `executor`: every band's first and
    // last rows are moved first, their flags kept, and then each band's
    // first pass moves its other rows as it reads them and counts its edge
    // rows from the flags its neighbours kept, so that every count sees the
    // window as it was before the pass, as in one pass down the rows.
    void TrimMoved(DataWindow2D<double>& window, const MovesById& moves, const Executor& executor);

    const Status& GetStatus() const { return status_; }

private:
    // Both of the above once the geometry is checked; `moves`, when given,
    // moves `target`, which is then `source` itself.
    void Run(const DataWindow2D<double>& source, DataWindow2D<double>& target, const MovesById* moves);
    void RunInBands(DataWindow2D<double>& window, const MovesById& moves, const Executor& executor);

    Status status_{__LINE__, "Trimmer", ""};
};

}  // namespace Velmor::Metrology::Analysis::Core
