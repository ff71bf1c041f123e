/*
 * Labels the regions of a map and tells how many steps each one moved. FindRegions runs the shared
 * labeller and takes over its results; StepsMoved then uses each region's first pixel to compare
 * the map before and after.
 */
#include "tools/map/MapRegions.h"

#include <stdexcept>
#include <utility>

#include "tools/map/MapRecord.h"

namespace tsq::cli {

MapRegions FindRegions(const PhaseMap& map) {
    // The record's pointer is not const, but labelling only reads through it.
    PhaseMapRecord record{};
    // Nothing here checks the size: a side above 32767 would not survive the cast, so the caller
    // tests FitsRecord first.
    record.width = static_cast<int16_t>(map.width);
    record.height = static_cast<int16_t>(map.height);
    record.data = const_cast<int32_t*>(map.values.data());
    Velmor::Metrology::Analysis::Host::RecordRegions found;
    if (!Velmor::Metrology::Analysis::Host::FindRecordRegions(record, found))
        throw std::runtime_error("the region labeller failed");
    MapRegions result;
    result.labels.width = map.width;
    result.labels.height = map.height;
    // Read before the regions are moved out below.
    result.labels.count = static_cast<int32_t>(found.regions.size());
    result.labels.ids = std::move(found.ids);
    result.regions = std::move(found.regions);
    return result;
}

std::vector<int64_t> StepsMoved(const MapRegions& regions, const PhaseMap& before, const PhaseMap& after,
                                int32_t step) {
    std::vector<int64_t> moved(regions.regions.size(), 0);
    if (step == 0) return moved;
    for (size_t i = 0; i < moved.size(); ++i) {
        // A region moves as a whole, so its first pixel tells its move.
        const size_t pixel = regions.regions[i].firstPixel;
        // A region without pixels has no first pixel to read, and a no-data code on either side is
        // no position, so the move stays 0.
        if (regions.regions[i].pixels == 0 || !HoldsData(before.values[pixel]) || !HoldsData(after.values[pixel]))
            continue;
        // With step 100, a pixel going from 30 to -170 gives -2.
        moved[i] = (int64_t{after.values[pixel]} - before.values[pixel]) / step;
    }
    return moved;
}

}  // namespace tsq::cli
