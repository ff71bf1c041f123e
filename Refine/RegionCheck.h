#pragma once
// The check: how far each region lies, in steps, from the surface that the
// other regions describe, and whether that can be trusted.
#include <cstdint>
#include <limits>
#include <vector>

#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

struct RegionEstimate {
    double OffsetSteps = std::numeric_limits<double>::quiet_NaN();
    double Confidence = 0.0;
    bool Doubtful = true;

    // The whole number of steps it is confidently off, or 0.
    int64_t StepsOff() const;
};

// The region every offset is measured from: the one of most pixels, the
// first of them in id order on a tie; -1 when there is none.
int32_t ReferenceRegion(const RegionSamples& samples);

// One estimate per region of `samples`, in region order. `pixelNoise` is
// the deviation of one pixel's value (PixelNoise), `step` the step in the
// map's units; a step of 0 or one that is not finite leaves every estimate
// doubtful, without an offset. Throws std::bad_alloc when memory runs out.
std::vector<RegionEstimate> CheckRegions(const RegionSamples& samples, double pixelNoise, double step);

}  // namespace Velmor::Metrology::Analysis::Refine
