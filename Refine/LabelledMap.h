#pragma once
// A host's map labelled as the call labels it, with the summary the check
// works on, and the write-back of the refine's moves.
#include <cstdint>
#include <vector>

#include "Refine/LocalLevel.h"
#include "Refine/RegionSamples.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Refine {

class LabelledMap {
public:
    // Labels `record` as the call does (LabelRecord); sizes at least 0, data
    // present when it has cells, and the record must outlive the object.
    // Throws std::bad_alloc when memory runs out; Labelled() is false when
    // the labeller fails otherwise.
    explicit LabelledMap(const PhaseMapRecord& record);

    bool Labelled() const { return labelled_; }
    int32_t RegionCount() const { return regions_.GetSize(); }
    const Core::RegionInfoArray& Regions() const { return regions_; }

    // The block summary, and the pixels behind it with their noise, made on
    // first use from the host's own values.
    RegionSamples& Samples();
    MapPixels Pixels();

    // Writes the host's array back by the call's rules (WriteBackMoves),
    // region k moved down by steps[k] * step: all or nothing.
    bool WriteBack(const PhaseMapRecord& record, const std::vector<int64_t>& steps, int64_t step) const;

private:
    // The host's values, read only, and labelled where they lie. Members in
    // this order: the labelling fills the ids and regions.
    Core::DataWindow2D<int32_t> values_;
    Core::RegionIdMatrix2D ids_;
    Core::RegionInfoArray regions_;
    bool labelled_ = false;
    bool sampled_ = false;
    RegionSamples samples_;
    double noise_ = -1.0;
};

}  // namespace Velmor::Metrology::Analysis::Refine
