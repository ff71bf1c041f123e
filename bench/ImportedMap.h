#pragma once
// A host's map as the entry point hands it to the connection, labelled the
// way the connection labels it: where the benchmarks that run the
// connection's passes on their own start from.
#include <cstdint>
#include <vector>

#include "core/DoubleMatrix2D.h"
#include "core/RegionFinderConnected.h"
#include "host/PhaseMapExchange.h"
#include "tsq_spider.h"

namespace tsq::bench {

namespace Core = Velmor::Metrology::Analysis::Core;

// The host record of a width x height map held in `pixels`.
inline PhaseMapRecord RecordOf(std::vector<int32_t>& pixels, int32_t width, int32_t height) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    record.data = pixels.data();
    return record;
}

// The 4-connected regions of `window`, every one kept, as the connection
// finds them.
inline bool LabelRegions(const Core::DataWindow2D<double>& window, Core::RegionIdMatrix2D& ids,
                         Core::RegionInfoArray& regions) {
    Core::RegionFinderConnected finder;
    finder.MinimumSize = 0;
    finder.SetMatrix(window);
    finder.MakeRegions(ids, regions);
    return finder.GetStatus().IsOk();
}

struct ImportedMap {
    // Members in this order: the ids take the geometry of the imported matrix.
    Core::DoubleMatrix2D matrix;
    bool imported;
    Core::RegionIdMatrix2D ids;
    Core::RegionInfoArray regions;
    bool labelled;

    explicit ImportedMap(const PhaseMapRecord& record)
        : imported(matrix.Resize(record.width, record.height).IsOk() &&
                   Velmor::Metrology::Analysis::Host::ImportPhaseMap(record, matrix.GetInternalMat())),
          ids(Window().Geometry()),
          labelled(imported && LabelRegions(Window(), ids, regions)) {}

    // A size x size map.
    ImportedMap(std::vector<int32_t> pixels, int32_t size) : ImportedMap(RecordOf(pixels, size, size)) {}

    Core::DataWindow2D<double>& Window() { return matrix.GetInternalWin(); }
};

}  // namespace tsq::bench
