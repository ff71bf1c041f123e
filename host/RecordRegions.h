#pragma once
// The record layer's public face for programs built on the libraries: the
// regions of a host's map exactly as the call and the check label them, in
// plain vectors. Region i here is region i of every TsqRegionReport.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Host {

struct RecordRegion {
    int32_t id = 0;
    int64_t pixels = 0;
    // The bounding window: first and one-past-last column and row.
    int32_t firstColumn = 0, firstRow = 0, endColumn = 0, endRow = 0;
    size_t firstPixel = 0;  // index of the region's first pixel in raster order
};

struct RecordRegions {
    static constexpr int32_t NoRegion = -1;
    std::vector<int32_t> ids;           // per pixel, row by row; NoRegion where no data
    std::vector<RecordRegion> regions;  // in id order
};

// Labels `record` (LabelRecord) into `found`. Throws std::bad_alloc when
// memory runs out; false when the import or the labeller failed otherwise
// (negative sizes, no data for a map with pixels).
bool FindRecordRegions(const PhaseMapRecord& record, RecordRegions& found);

}  // namespace Velmor::Metrology::Analysis::Host
