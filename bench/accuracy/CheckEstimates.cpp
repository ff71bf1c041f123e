/*
 * Labels a map's regions and runs the region check on them, keeping the full estimates and the
 * pixel counts side by side, one entry per region.
 */
#include "bench/accuracy/CheckEstimates.h"

#include <exception>

#include "Refine/LabelledMap.h"

namespace tsq::accuracy {

namespace Refine = Velmor::Metrology::Analysis::Refine;

CheckedRegions CheckWithDeviations(const PhaseMapRecord& record, int32_t step) {
    CheckedRegions checked;
    try {
        Refine::LabelledMap labelled(record);
        if (!labelled.Labelled()) return checked;
        // Set before the count is looked at: a map without regions is a success with empty lists.
        checked.ok = true;
        if (labelled.RegionCount() == 0) return checked;
        Refine::RegionSamples& samples = labelled.Samples();
        checked.estimates = Refine::CheckRegions(samples, labelled.Pixels(), static_cast<double>(step));
        for (const Refine::RegionSummary& region : samples.Regions()) checked.pixels.push_back(region.Pixels);
    } catch (const std::exception&) {
        // Drops whatever was filled before the throw, so that ok never stands beside partial
        // lists.
        checked = CheckedRegions{};
    }
    return checked;
}

bool Flagged(const Refine::RegionEstimate& estimate) { return estimate.Doubtful || estimate.StepsOff() != 0; }

}  // namespace tsq::accuracy
