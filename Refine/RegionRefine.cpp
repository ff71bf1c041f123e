#include "Refine/RegionRefine.h"

#include "Refine/RegionCheck.h"

namespace Velmor::Metrology::Analysis::Refine {

std::vector<int64_t> PlanMoves(RegionSamples& samples, const MapPixels& pixels, double step) {
    const size_t regionCount = samples.Regions().size();
    std::vector<int64_t> total(regionCount, 0);
    // A move changes the moved region's level and nothing else the fit
    // sees, so one fit serves every round.
    const RegionFit fit = FitRegions(samples, pixels, step);
    for (int32_t round = 0; round < MaxRefineRounds; ++round) {
        const std::vector<RegionEstimate> estimates = EstimateRegions(samples, fit, step);
        bool moved = false;
        for (size_t k = 0; k < regionCount; ++k) {
            const int64_t steps = estimates[k].StepsOff();
            if (steps == 0) continue;
            samples.ShiftRegion(static_cast<int32_t>(k), static_cast<double>(steps) * step);
            total[k] += steps;
            moved = true;
        }
        if (!moved) break;
    }
    return total;
}

}  // namespace Velmor::Metrology::Analysis::Refine
