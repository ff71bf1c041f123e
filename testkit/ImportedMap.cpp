#include "testkit/ImportedMap.h"

namespace tsq::testkit {

bool LabelRegions(const Core::DataWindow2D<double>& window, Core::RegionIdMatrix2D& ids,
                  Core::RegionInfoArray& regions) {
    Core::RegionFinderConnected finder;
    finder.MinimumSize = 0;
    finder.SetMatrix(window);
    finder.MakeRegions(ids, regions);
    return finder.GetStatus().IsOk();
}

ImportedMap::ImportedMap(const PhaseMapRecord& record)
    : imported(matrix.Resize(record.width, record.height).IsOk() &&
               Velmor::Metrology::Analysis::Host::ImportPhaseMap(record, matrix.GetInternalMat())),
      ids(Window().Geometry()),
      labelled(imported && LabelRegions(Window(), ids, regions)) {}

ImportedMap::ImportedMap(std::vector<int32_t> pixels, int32_t size) : ImportedMap(RecordOf(pixels, size, size)) {}

}  // namespace tsq::testkit
