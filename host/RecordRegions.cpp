/*
 * Turns the labeller's id matrix and region infos into plain vectors in two passes: the infos give
 * each region its id and window, then one raster scan of the ids fills the per-pixel vector, the
 * pixel counts and the first pixels.
 */
#include "host/RecordRegions.h"

#include "host/ImportedRecord.h"

namespace Velmor::Metrology::Analysis::Host {

bool FindRecordRegions(const PhaseMapRecord& record, RecordRegions& found) {
    // Must come before the sizes are used: a negative one cast to size_t below would ask for a
    // huge vector.
    if (record.width < 0 || record.height < 0) return false;
    const int32_t width = record.width, height = record.height;
    // Read only once the labeller has written every one.
    Core::RegionIdMatrix2D ids(Core::Window2D(0, 0, width, height), Core::RegionIdMatrix2D::LeftUnset{});
    Core::RegionInfoArray infos;
    if (!LabelRecord(record, ids, infos)) return false;

    const int32_t count = infos.GetSize();
    // Replaces whatever an earlier call left; a failure above returns with the caller's vectors
    // untouched.
    found.ids.assign(static_cast<size_t>(width) * static_cast<size_t>(height), RecordRegions::NoRegion);
    found.regions.assign(static_cast<size_t>(count), RecordRegion{});
    for (int32_t i = 0; i < count; ++i) {
        RecordRegion& region = found.regions[static_cast<size_t>(i)];
        const Core::Window2D& window = infos[i].Window;
        region.id = infos[i].Id;
        region.firstColumn = window.FirstColumn;
        region.firstRow = window.FirstRow;
        region.endColumn = window.EndColumn;
        region.endRow = window.EndRow;
    }
    const Core::DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    for (int32_t r = 0; r < height; ++r) {
        const int32_t* row = idWindow[r];
        for (int32_t c = 0; c < width; ++c) {
            const int32_t id = row[c];
            // Such a pixel keeps the NoRegion assigned above.
            if (id < 0 || id >= count) continue;
            const size_t pixel = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            found.ids[pixel] = id;
            RecordRegion& region = found.regions[static_cast<size_t>(id)];
            // The count is 0 only at the region's first visit, so raster order makes this its
            // lowest index: row 2, column 3 at width 5 gives 13.
            if (region.pixels++ == 0) region.firstPixel = pixel;
        }
    }
    return true;
}

}  // namespace Velmor::Metrology::Analysis::Host
