#pragma once
// Where a host's map holds its measured values. The call's matrices cover
// only that window: around an aperture every pixel is a no-data code, which
// no pass would read for anything but to pass it over, and a map a little
// smaller than its frame keeps its blocks small enough for the C library to
// hand them to the next call again.
#include "core/Executor.h"
#include "core/Window2D.h"
#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Host {

// The smallest window of `record` (sizes checked, data not null when it
// has pixels) holding every measured value, one below TSQ_INVALID_PHASE;
// 0 x 0 at column and row 0 when there is none. Its rows are read in bands
// on `executor`.
Core::Window2D MeasuredWindow(const PhaseMapRecord& record, const Core::Executor& executor);

}  // namespace Velmor::Metrology::Analysis::Host
