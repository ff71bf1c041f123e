/*
 * Takes real maps to int32 counts and carries the library's moves back, turning the refine
 * library's codes into exceptions. ChooseScale picks the scale, ToCounts applies it, and after the
 * connection MoveByWholeSteps shifts the original real values by the difference between two count
 * maps. The same scale and step must be used all the way through, because stepCounts is what ties
 * a count difference to whole steps.
 */
#include "tools/map/CountScale.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tsq_refine.h"

namespace tsq::cli {
namespace {

// Filled by position, so the order must follow the fields of TsqRealScale; the zeros stand for
// fields that CountScale does not carry.
TsqRealScale RecordOf(const CountScale& scale) {
    return TsqRealScale{scale.offset, scale.countsPerUnit, 0.0, scale.stepCounts, 0};
}

// Shortest text that reads back as the same double, as the Python package
// prints it too.
std::string Shortest(double value) {
    char text[32];
    // to_chars writes no terminating zero, so the end of the text has to come from written.ptr.
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string PastTheLargest(const RealMap& values, size_t i, int64_t steps, double step) {
    const size_t width = static_cast<size_t>(values.width);
    const char* unit = steps == 1 || steps == -1 ? " step" : " steps";
    return "the result at row " + std::to_string(i / width) + ", column " + std::to_string(i % width) + " (" +
           Shortest(values.values[i]) + " moved by " + std::to_string(steps) + unit + " of " + Shortest(step) +
           ") is past the largest float64";
}

}  // namespace

CountScale ChooseScale(const RealMap& map, double step) {
    TsqRealScale scale{};
    const int code = tsq_real_scale(map.values.data(), static_cast<int64_t>(map.values.size()), step, &scale);
    // One code covers two causes, told apart by the span: past the limit it is reported here,
    // otherwise the step is to blame below. The comparison is negated so that a NaN span counts as
    // too large too.
    if (code == TSQ_REFINE_SPAN_TOO_LARGE && !(scale.span_steps <= TSQ_REAL_SPAN_COUNTS)) {
        char text[160];
        std::snprintf(text, sizeof text, "the values span %.4g steps; at most %d fit the library's range",
                      scale.span_steps, TSQ_REAL_SPAN_COUNTS);
        throw std::range_error(text);
    }
    if (code == TSQ_REFINE_SPAN_TOO_LARGE) throw std::range_error("the step is too small to scale to counts");
    if (code != TSQ_REFINE_OK) throw std::range_error(tsq_refine_error_text(code));
    return CountScale{scale.offset, scale.counts_per_unit, scale.step_counts};
}

PhaseMap ToCounts(const RealMap& map, const CountScale& scale) {
    PhaseMap counts{map.width, map.height, std::vector<int32_t>(map.values.size())};
    const TsqRealScale record = RecordOf(scale);
    // The scale is expected to come from ChooseScale for this same map, so a failure is a
    // logic_error, not a matter of the user's values.
    if (tsq_real_to_counts(map.values.data(), static_cast<int64_t>(map.values.size()), &record,
                           counts.values.data()) != TSQ_REFINE_OK)
        throw std::logic_error("the counts of a real map could not be made");
    return counts;
}

// Only the size of `values` is passed to the library, so `before` and `after` must have as many
// pixels.
bool MoveByWholeSteps(RealMap& values, const PhaseMap& before, const PhaseMap& after, const CountScale& scale,
                      double step) {
    const TsqRealScale record = RecordOf(scale);
    int64_t pixel = 0;
    int32_t float32Holds = 0;
    const int code = tsq_real_move(values.values.data(), before.values.data(), after.values.data(),
                                   static_cast<int64_t>(values.values.size()), &record, step, &pixel, &float32Holds);
    if (code == TSQ_REFINE_PAST_FLOAT64) {
        const size_t i = static_cast<size_t>(pixel);
        // Widened first, since the difference of two int32 can overflow. With stepCounts 1000, a
        // count going from 500 to 2500 gives 2 steps.
        const int64_t steps = (int64_t{after.values[i]} - before.values[i]) / scale.stepCounts;
        throw std::range_error(PastTheLargest(values, i, steps, step));
    }
    if (code != TSQ_REFINE_OK) throw std::logic_error(tsq_refine_error_text(code));
    return float32Holds != 0;
}

}  // namespace tsq::cli
