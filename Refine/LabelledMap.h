#pragma once
// A host's map taken in and labelled as the call takes it in and labels it,
// with the summary the check works on.
#include <cstdint>

#include "Refine/RegionSamples.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Refine {

class LabelledMap {
public:
    // Imports `record` (sizes at least 0, data present when it has cells)
    // and labels its 4-connected regions. Throws std::bad_alloc when memory
    // runs out; Labelled() is false when the labeller fails otherwise.
    explicit LabelledMap(const PhaseMapRecord& record);

    bool Labelled() const { return labelled_; }
    int32_t RegionCount() const { return regions_.GetSize(); }
    Core::DataWindow2D<double>& Window() { return matrix_.GetInternalWin(); }
    const Core::RegionInfoArray& Regions() const { return regions_; }

    // The block summary and the pixel noise, made on first use.
    RegionSamples& Samples();
    double PixelNoise();

    // Subtracts steps[k] * step from every pixel of region k.
    void MoveRegions(const std::vector<int64_t>& steps, double step);

    // Writes the map back by the call's rules; false (array untouched) when a
    // value lies outside the output range.
    bool Export(const PhaseMapRecord& record);

private:
    Core::DoubleMatrix2D matrix_;
    Core::RegionIdMatrix2D ids_;
    Core::RegionInfoArray regions_;
    bool labelled_ = false;
    bool sampled_ = false;
    RegionSamples samples_;
    double noise_ = -1.0;
};

}  // namespace Velmor::Metrology::Analysis::Refine
