#pragma once
// The check: how far each region lies, in steps, from the surface that the
// other regions describe, and whether that can be trusted.
#include <cstdint>
#include <limits>
#include <vector>

#include "Refine/LocalLevel.h"
#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

struct RegionEstimate {
    double OffsetSteps = std::numeric_limits<double>::quiet_NaN();
    double Confidence = 0.0;
    // The standard deviation of OffsetSteps, in steps; NaN with no offset.
    double DeviationSteps = std::numeric_limits<double>::quiet_NaN();
    bool Doubtful = true;

    // The whole number of steps it is confidently off, or 0.
    int64_t StepsOff() const;
};

// The region every offset is measured from: the one of most pixels, the
// first of them in id order on a tie; -1 when there is none.
int32_t ReferenceRegion(const RegionSamples& samples);

// What the fit of the surface says of each region, whatever level it sits
// at: the fit gives each region a piston of its own, so moving a region by
// any amount moves its level by just that and changes nothing else. A
// region's offset is then its level less the reference region's.
struct RegionFit {
    bool Fitted = false;           // false when no surface could be fitted
    std::vector<double> Pistons;   // per region, from its reference value
    // Per region: the variance of its level against the reference's, in the
    // map's units squared; negative when there is no evidence on it.
    std::vector<double> Variances;
    // The same from the pixels right around a small region (LocalLevelOf);
    // a negative variance where there is none.
    std::vector<double> LocalPistons;
    std::vector<double> LocalVariances;
    // The same from the regions right across each region's borders
    // (BorderLevelsOf); a negative variance where none joins it to the
    // reference.
    std::vector<double> BorderPistons;
    std::vector<double> BorderVariances;
    // The same from the pixels across the borders (FineBorderLevelsOf),
    // which may confirm the others' whole step but never dispute it.
    std::vector<double> FinePistons;
    std::vector<double> FineVariances;
};

// Fits the surface and every region's piston to the samples, and the
// levels of the small regions the surface leaves in question, at `step`, to
// the pixels around them. Throws std::bad_alloc when memory runs out.
RegionFit FitRegions(const RegionSamples& samples, const MapPixels& pixels, double step);

// One estimate per region of `samples` at the levels its references now
// give, in region order. A step of 0, or one that is not finite, leaves
// every estimate doubtful, without an offset.
std::vector<RegionEstimate> EstimateRegions(const RegionSamples& samples, const RegionFit& fit, double step);

// FitRegions and EstimateRegions in one.
std::vector<RegionEstimate> CheckRegions(const RegionSamples& samples, const MapPixels& pixels, double step);

}  // namespace Velmor::Metrology::Analysis::Refine
