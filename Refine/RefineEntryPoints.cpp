// The refine library's C interface: check the regions of a host's map, move
// the ones confidently off, take real maps to counts and back, and say what a
// result code means. Nothing thrown inside may reach the host.
#include <cmath>
#include <new>
#include <vector>

#include "Refine/LabelledMap.h"
#include "Refine/RealMapScale.h"
#include "Refine/RegionCheck.h"
#include "Refine/RegionRefine.h"
#include "tsq_refine.h"

using namespace Velmor::Metrology::Analysis;

namespace {

// What every entry point asks of a record before it reads a pixel.
int CheckRecord(const PhaseMapRecord* map) {
    if (map == nullptr) return TSQ_REFINE_NULL_ARGUMENT;
    if (map->width < 0 || map->height < 0) return TSQ_REFINE_BAD_SIZE;
    // A map with no rows or no columns has no pixel to read, so null data passes there: 0 by 5
    // with null data is accepted, 4 by 5 with null data is not.
    if (map->data == nullptr && map->width > 0 && map->height > 0) return TSQ_REFINE_NULL_ARGUMENT;
    return TSQ_REFINE_OK;
}

// Copies one region's summary and its estimate into the host's flat record; id is the region's
// index, in the order shared by the summaries and the estimates.
void Fill(TsqRegionReport& report, int32_t id, const Refine::RegionSummary& region,
          const Refine::RegionEstimate& estimate) {
    report.id = id;
    report.pixels = static_cast<int32_t>(region.Pixels);
    report.first_row = region.FirstRow;
    report.first_column = region.FirstColumn;
    report.offset_steps = estimate.OffsetSteps;
    report.confidence = estimate.Confidence;
    report.doubtful = estimate.Doubtful ? 1 : 0;
    // Doubt has to be tested first: StepsOff gives 0 for a doubtful region, which would then read
    // as joined. An offset of 1.03 steps without doubt rounds to 1 and is off, 0.04 rounds to 0
    // and is joined, and a doubtful 1.03 stays doubtful.
    report.state = estimate.Doubtful ? TSQ_REGION_DOUBTFUL : estimate.StepsOff() != 0 ? TSQ_REGION_OFF : TSQ_REGION_JOINED;
}

int CheckMap(const PhaseMapRecord& map, int32_t step, TsqRegionReport* reports, int32_t capacity, int32_t* count) {
    Refine::LabelledMap labelled(map);
    if (!labelled.Labelled()) return TSQ_REFINE_INTERNAL;
    const int32_t regions = labelled.RegionCount();
    // The room is compared before any fitting, so a host can ask with capacity 0 and null reports,
    // pay only for the labelling, and call again with an array of the size left in count.
    if (capacity < regions) {
        *count = regions;
        return TSQ_REFINE_REPORTS_TOO_SMALL;
    }
    if (regions == 0) {
        *count = 0;
        return TSQ_REFINE_OK;
    }
    Refine::RegionSamples& samples = labelled.Samples();
    const std::vector<Refine::RegionEstimate> estimates =
        Refine::CheckRegions(samples, labelled.Pixels(), static_cast<double>(step));
    for (int32_t k = 0; k < regions; ++k)
        Fill(reports[k], k, samples.Regions()[static_cast<size_t>(k)], estimates[static_cast<size_t>(k)]);
    *count = regions;
    return TSQ_REFINE_OK;
}

// Plans the moves and writes the map back. `moved` is set only on success, so on failure it keeps
// the 0 that the entry point put there.
int RefineMap(PhaseMapRecord& map, int32_t step, int32_t& moved) {
    Refine::LabelledMap labelled(map);
    if (!labelled.Labelled()) return TSQ_REFINE_INTERNAL;
    std::vector<int64_t> steps;
    // Offsets are measured from the largest region in whole steps, so a lone region or a step of 0
    // leaves nothing to plan; `steps` then stays empty and WriteBack still runs with it.
    if (labelled.RegionCount() > 1 && step != 0)
        steps = Refine::PlanMoves(labelled.Samples(), labelled.Pixels(), static_cast<double>(step));
    if (!labelled.WriteBack(map, steps, step)) return TSQ_REFINE_OUT_OF_RANGE;
    int32_t count = 0;
    // Counts the regions that move, not the steps they move by: moves of 0, 2 and -1 give 2.
    for (int64_t s : steps) count += s != 0;
    moved = count;
    return TSQ_REFINE_OK;
}

}  // namespace

extern "C" TSQ_API int tsq_check_regions(const PhaseMapRecord* map, int32_t step, TsqRegionReport* reports,
                                         int32_t capacity, int32_t* count) {
    if (count == nullptr) return TSQ_REFINE_NULL_ARGUMENT;
    const int record = CheckRecord(map);
    if (record != TSQ_REFINE_OK) return record;
    if (capacity < 0) return TSQ_REFINE_BAD_SIZE;
    if (reports == nullptr && capacity > 0) return TSQ_REFINE_NULL_ARGUMENT;
    try {
        return CheckMap(*map, step, reports, capacity, count);
    } catch (const std::bad_alloc&) {
        // Kept apart from other failures so that the host can tell a shortage of memory from an
        // internal error.
        return TSQ_REFINE_NO_MEMORY;
    } catch (...) {
        return TSQ_REFINE_INTERNAL;
    }
}

extern "C" TSQ_API int tsq_refine_regions(PhaseMapRecord* map, int32_t step, int32_t* moved) {
    if (moved == nullptr) return TSQ_REFINE_NULL_ARGUMENT;
    *moved = 0;
    const int record = CheckRecord(map);
    if (record != TSQ_REFINE_OK) return record;
    try {
        return RefineMap(*map, step, *moved);
    } catch (const std::bad_alloc&) {
        return TSQ_REFINE_NO_MEMORY;
    } catch (...) {
        return TSQ_REFINE_INTERNAL;
    }
}

extern "C" TSQ_API int tsq_real_scale(const double* values, int64_t count, double step, TsqRealScale* scale) {
    // Null values are accepted when there are none to read. A negative count with null values also
    // gets past this line and is answered as a bad size by the next.
    if (scale == nullptr || (values == nullptr && count > 0)) return TSQ_REFINE_NULL_ARGUMENT;
    // Must come before the cast to size_t, which would turn -1 into the largest size there is.
    if (count < 0) return TSQ_REFINE_BAD_SIZE;
    return Refine::ChooseRealScale(values, static_cast<size_t>(count), step, *scale);
}

extern "C" TSQ_API int tsq_real_to_counts(const double* values, int64_t count, const TsqRealScale* scale,
                                          int32_t* counts) {
    if (scale == nullptr || ((values == nullptr || counts == nullptr) && count > 0)) return TSQ_REFINE_NULL_ARGUMENT;
    if (count < 0) return TSQ_REFINE_BAD_SIZE;
    Refine::RealToCounts(values, static_cast<size_t>(count), *scale, counts);
    return TSQ_REFINE_OK;
}

extern "C" TSQ_API int tsq_real_move(double* values, const int32_t* sent, const int32_t* joined, int64_t count,
                                     const TsqRealScale* scale, double step, int64_t* pixel,
                                     int32_t* float32_holds) {
    if (scale == nullptr || ((values == nullptr || sent == nullptr || joined == nullptr) && count > 0))
        return TSQ_REFINE_NULL_ARGUMENT;
    if (count < 0) return TSQ_REFINE_BAD_SIZE;
    size_t at = 0;
    bool holds = true;
    const int code =
        Refine::MoveRealByWholeSteps(values, sent, joined, static_cast<size_t>(count), *scale, step, at, holds);
    // The two optional outputs belong to opposite outcomes: the pixel is written only on failure,
    // the float32 answer only on success, and the other one keeps whatever the host had in it.
    if (code != TSQ_REFINE_OK && pixel != nullptr) *pixel = static_cast<int64_t>(at);
    if (code == TSQ_REFINE_OK && float32_holds != nullptr) *float32_holds = holds ? 1 : 0;
    return code;
}

// Returns string literals, which last as long as the library is loaded and are not the host's to
// free. A code outside the list falls out of the switch to the last line, so the result is never
// null.
extern "C" TSQ_API const char* tsq_refine_error_text(int code) {
    switch (code) {
        case TSQ_REFINE_OK: return "ok";
        case TSQ_REFINE_NULL_ARGUMENT: return "null argument";
        case TSQ_REFINE_BAD_SIZE: return "negative size";
        case TSQ_REFINE_REPORTS_TOO_SMALL: return "report array too small";
        case TSQ_REFINE_OUT_OF_RANGE: return "value out of the output range";
        case TSQ_REFINE_NO_MEMORY: return "out of memory";
        case TSQ_REFINE_INTERNAL: return "internal failure";
        case TSQ_REFINE_BAD_STEP: return "the step must be a finite number other than 0";
        case TSQ_REFINE_SPAN_TOO_LARGE: return "the values span too many steps for the library's range";
        case TSQ_REFINE_PART_STEP: return "the library moved a pixel by part of a step";
        case TSQ_REFINE_PAST_FLOAT64: return "a moved value is past the largest float64";
    }
    return "unknown result code";
}
