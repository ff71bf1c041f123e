#pragma once
#include <cstdint>

#include "DataWindow2D.h"
#include "Executor.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core::Filling {

// Fills holes in a window smoothly from their rim inwards.
class DifferentialFiller {
public:
    // 1: fill only the holes enclosed by data, the 8-connected groups of
    // no-data cells that do not reach the window's border. Spider gaps reach
    // the border and are never filled; dust and dropouts are.
    int32_t FillMode = 1;

    void DataFill(DataWindow2D<double>& window);
    // The same fill, the window's no-data runs found in bands of rows on
    // `executor`.
    void DataFill(DataWindow2D<double>& window, const Executor& executor);

    const Status& GetStatus() const { return status_; }

private:
    Status status_{__LINE__, "DifferentialFiller", ""};
};

}  // namespace Velmor::Metrology::Analysis::Core::Filling
