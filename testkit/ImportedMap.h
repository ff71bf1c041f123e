#pragma once
// A host's map as the entry point hands it to the connection, labelled the
// way the connection labels it: where the tests and benchmarks that run the
// connection's passes on their own start from. The record layer does the
// work; this only adds the shapes the tests build maps in.
#include <cstdint>
#include <vector>

#include "host/ImportedRecord.h"
#include "host/PhaseMapExchange.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace tsq::testkit {

namespace Core = Velmor::Metrology::Analysis::Core;

// The 4-connected regions of `window`, every one kept, as the connection
// finds them (Connect::LabelRegions).
bool LabelRegions(const Core::DataWindow2D<double>& window, Core::RegionIdMatrix2D& ids,
                  Core::RegionInfoArray& regions);

struct ImportedMap : Velmor::Metrology::Analysis::Host::ImportedRecord {
    using ImportedRecord::ImportedRecord;
    // A size x size map.
    ImportedMap(std::vector<int32_t> pixels, int32_t size);
};

// Takes the map in and labels it as the full call does, runs
// join(window, ids, regions, step) on it and writes it back: a pass or a
// rival of the connection, from the host's map to the host's map. False when
// the import, the labelling, `join` or the export fails.
template <class Join>
bool JoinThroughTheCore(const PhaseMapRecord& record, double step, Join join) {
    ImportedMap map(record);
    if (!map.labelled || !join(map.Window(), map.ids, map.regions, step)) return false;
    return Velmor::Metrology::Analysis::Host::ExportPhaseMap(map.matrix.GetInternalMat(), record);
}

}  // namespace tsq::testkit
