#pragma once
// The record layer: a host's map taken in, labelled and written back exactly
// as the call does. The check and the refine, the tool and the tests start
// here, so that every one of them sees the call's pixels and the call's
// region ids, and the host gets its map back by the call's rules.
#include <cstdint>
#include <vector>

#include "core/DoubleMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Host {

// The map imported (ImportPhaseMap) into a matrix of its own, and its
// regions labelled (Connect::LabelRegions). Throws std::bad_alloc when memory
// runs out; `imported` is false for sizes no matrix takes (negative ones),
// `labelled` when the import or the labeller failed otherwise.
struct ImportedRecord {
    // Members in this order: the ids take the geometry of the imported matrix.
    Core::DoubleMatrix2D matrix;
    bool imported;
    Core::RegionIdMatrix2D ids;
    Core::RegionInfoArray regions;
    bool labelled;

    explicit ImportedRecord(const PhaseMapRecord& record);

    Core::DataWindow2D<double>& Window() { return matrix.GetInternalWin(); }
};

// The same labelling without keeping the imported values: fills `ids`, which
// has the record's geometry, and `regions`. Throws std::bad_alloc when memory
// runs out; false when the import or the labeller failed otherwise.
bool LabelRecord(const PhaseMapRecord& record, Core::RegionIdMatrix2D& ids, Core::RegionInfoArray& regions);

// Moves region k of a labelled record (its ids and regions as LabelRecord
// gave them) down by steps[k] * step, steps past the end of `steps` being 0,
// and writes the map back as the call does (ExportPhaseMap): every no-data
// code as TSQ_INVALID_PHASE, all or nothing, false with the array untouched
// when a moved value leaves the output range. Throws std::bad_alloc when
// memory runs out. With no region to move it only reads the map, and writes
// only codes to normalise (WriteBackUnmoved).
bool WriteBackMoves(const PhaseMapRecord& record, const Core::RegionIdMatrix2D& ids,
                    const Core::RegionInfoArray& regions, const std::vector<int64_t>& steps, int64_t step);

}  // namespace Velmor::Metrology::Analysis::Host
