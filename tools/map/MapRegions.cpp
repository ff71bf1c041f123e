#include "tools/map/MapRegions.h"

#include <new>
#include <stdexcept>

#include "core/DoubleMatrix2D.h"
#include "core/RegionFinderConnected.h"
#include "host/PhaseMapExchange.h"
#include "tools/map/MapRecord.h"

namespace tsq::cli {

namespace Core = Velmor::Metrology::Analysis::Core;
namespace Host = Velmor::Metrology::Analysis::Host;

MapRegions FindRegions(const PhaseMap& map) {
    Core::DoubleMatrix2D matrix;
    if (!matrix.Resize(map.width, map.height).IsOk()) throw std::runtime_error("cannot size the working matrix");
    // The record's pointer is not const, but the import only reads through it.
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(map.width);
    record.height = static_cast<int16_t>(map.height);
    record.data = const_cast<int32_t*>(map.values.data());
    if (!Host::ImportPhaseMap(record, matrix.GetInternalMat()))
        throw std::runtime_error("cannot import the map");

    Core::RegionIdMatrix2D ids(matrix.GetInternalWin().Geometry());
    Core::RegionInfoArray infos;
    Core::RegionFinderConnected finder;
    finder.MinimumSize = 0;
    finder.SetMatrix(matrix.GetInternalWin());
    finder.MakeRegions(ids, infos);
    if (finder.GetStatus().GetCode() == Core::Status::AllocationFailure) throw std::bad_alloc();
    if (!finder.GetStatus().IsOk()) throw std::runtime_error("the region labeller failed");

    MapRegions result;
    RegionLabels& labels = result.labels;
    labels.width = map.width;
    labels.height = map.height;
    labels.count = infos.GetSize();
    labels.ids.assign(map.PixelCount(), RegionLabels::NoRegion);
    result.regions.resize(static_cast<size_t>(labels.count));
    for (int32_t i = 0; i < labels.count; ++i) {
        RegionSummary& summary = result.regions[static_cast<size_t>(i)];
        const Core::Window2D& window = infos[i].Window;
        summary.id = infos[i].Id;
        summary.firstColumn = window.FirstColumn;
        summary.firstRow = window.FirstRow;
        summary.endColumn = window.EndColumn;
        summary.endRow = window.EndRow;
    }

    const Core::DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    for (int32_t r = 0; r < map.height; ++r) {
        const int32_t* row = idWindow[r];
        for (int32_t c = 0; c < map.width; ++c) {
            const int32_t id = row[c];
            if (id < 0 || id >= labels.count) continue;
            const size_t pixel = static_cast<size_t>(r) * static_cast<size_t>(map.width) + c;
            labels.ids[pixel] = id;
            RegionSummary& summary = result.regions[static_cast<size_t>(id)];
            if (summary.pixels++ == 0) summary.firstPixel = pixel;
        }
    }
    return result;
}

std::vector<int64_t> StepsMoved(const MapRegions& regions, const PhaseMap& before, const PhaseMap& after,
                                int32_t step) {
    std::vector<int64_t> moved(regions.regions.size(), 0);
    if (step == 0) return moved;
    for (size_t i = 0; i < moved.size(); ++i) {
        // A region moves as a whole, so its first pixel tells its move.
        const size_t pixel = regions.regions[i].firstPixel;
        if (regions.regions[i].pixels == 0 || !HoldsData(before.values[pixel]) || !HoldsData(after.values[pixel]))
            continue;
        moved[i] = (int64_t{after.values[pixel]} - before.values[pixel]) / step;
    }
    return moved;
}

}  // namespace tsq::cli
