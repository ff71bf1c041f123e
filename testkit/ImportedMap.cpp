/*
 * Reduces the connection's labelling status to a bool and builds square maps from pixel vectors.
 */
#include "testkit/ImportedMap.h"

#include "Connect/Connection.h"

namespace tsq::testkit {

bool LabelRegions(const Core::DataWindow2D<double>& window, Core::RegionIdMatrix2D& ids,
                  Core::RegionInfoArray& regions) {
    return Velmor::Metrology::Analysis::Connect::LabelRegions(window, ids, regions).IsOk();
}

// The record points into the by-value parameter, which lives through the base constructor's run.
ImportedMap::ImportedMap(std::vector<int32_t> pixels, int32_t size) : ImportedRecord(RecordOf(pixels, size, size)) {}

}  // namespace tsq::testkit
