#include "Refine/RealMapScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Half the span the values may take, on either side of the offset.
constexpr double MostCountsFromCentre = TSQ_REAL_SPAN_COUNTS / 2.0;
constexpr double MostCountsPerStep = TSQ_REAL_MOST_STEP_COUNTS;

bool IsWhole(double value) { return value == std::trunc(value); }

bool InInt32(double value) {
    return value >= double{std::numeric_limits<int32_t>::min()} && value <= double{std::numeric_limits<int32_t>::max()};
}

bool KeepsItsValues(const double* values, size_t count, double step) {
    if (!IsWhole(step) || !InInt32(step)) return false;
    return std::all_of(values, values + count, [](double v) { return std::isnan(v) || (IsWhole(v) && InInt32(v)); });
}

bool HoldsData(int32_t count) { return count < TSQ_INVALID_PHASE; }

// Past float32's range a cast to it would be undefined, so that is tested
// first.
bool HeldByFloat32(double value) {
    return std::fabs(value) <= double{std::numeric_limits<float>::max()} &&
           static_cast<double>(static_cast<float>(value)) == value;
}

}  // namespace

int ChooseRealScale(const double* values, size_t count, double step, TsqRealScale& scale) {
    scale = TsqRealScale{0.0, 1.0, 0.0, 0, 0};
    if (step == 0.0 || !std::isfinite(step)) return TSQ_REFINE_BAD_STEP;
    double low = 0.0, high = 0.0;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    // Halves first, so that neither sum overflows.
    const double halfSpan = high / 2 - low / 2;
    const double magnitude = std::fabs(step);
    scale.span_steps = 2 * (halfSpan / magnitude);
    if (KeepsItsValues(values, count, step)) {
        scale.step_counts = static_cast<int32_t>(step);
        return TSQ_REFINE_OK;
    }
    scale.offset = low / 2 + high / 2;
    const double counts = halfSpan > 0 ? std::floor(MostCountsFromCentre * (magnitude / halfSpan)) : MostCountsPerStep;
    if (!(counts >= 1.0)) return TSQ_REFINE_SPAN_TOO_LARGE;
    const double stepCounts = std::min(counts, MostCountsPerStep);
    scale.counts_per_unit = stepCounts / magnitude;
    if (!std::isfinite(scale.counts_per_unit)) return TSQ_REFINE_SPAN_TOO_LARGE;
    scale.step_counts = static_cast<int32_t>(step < 0 ? -stepCounts : stepCounts);
    return TSQ_REFINE_OK;
}

void RealToCounts(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts) {
    for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        counts[i] = std::isnan(v) ? TSQ_INVALID_PHASE
                                  : static_cast<int32_t>(std::llround((v - scale.offset) * scale.counts_per_unit));
    }
}

int MoveRealByWholeSteps(double* values, const int32_t* sent, const int32_t* joined, size_t count,
                         const TsqRealScale& scale, double step, size_t& pixel, bool& float32Holds) {
    if (scale.step_counts == 0) return TSQ_REFINE_BAD_STEP;
    // The steps of pixel i, or 0 for one that keeps its value.
    auto stepsOf = [&](size_t i, int64_t& steps) {
        steps = 0;
        if (!HoldsData(sent[i]) || !HoldsData(joined[i])) return true;
        const int64_t shift = int64_t{joined[i]} - sent[i];
        steps = shift / scale.step_counts;
        return shift % scale.step_counts == 0;
    };
    // Every value is checked before the first is moved.
    for (size_t i = 0; i < count; ++i) {
        int64_t steps = 0;
        pixel = i;
        if (!stepsOf(i, steps)) return TSQ_REFINE_PART_STEP;
        // An infinity is no measurement: the map is refused rather than
        // written with one.
        if (steps != 0 && !std::isfinite(values[i] + static_cast<double>(steps) * step)) return TSQ_REFINE_PAST_FLOAT64;
    }
    float32Holds = true;
    for (size_t i = 0; i < count; ++i) {
        // A pixel without data came in as NaN, and its NaN stays as it was.
        if (!HoldsData(sent[i])) continue;
        if (!HoldsData(joined[i])) {
            values[i] = std::nan("");
            continue;
        }
        int64_t steps = 0;
        stepsOf(i, steps);
        if (steps == 0) continue;
        values[i] += static_cast<double>(steps) * step;
        float32Holds = float32Holds && HeldByFloat32(values[i]);
    }
    return TSQ_REFINE_OK;
}

}  // namespace Velmor::Metrology::Analysis::Refine
