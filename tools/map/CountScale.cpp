#include "tools/map/CountScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace tsq::cli {
namespace {

// The values stay within +-2^24 counts of the offset, a quarter of the 27-bit
// output range, so a region can move by three times the map's own span.
constexpr double MostCountsFromCentre = 16777216.0;
constexpr double MostCountsPerStep = 65536.0;

bool IsWhole(double value) { return value == std::trunc(value); }

bool InInt32(double value) { return value >= double{INT32_MIN} && value <= double{INT32_MAX}; }

bool KeepsItsValues(const RealMap& map, double step) {
    if (!IsWhole(step) || !InInt32(step)) return false;
    return std::all_of(map.values.begin(), map.values.end(),
                       [](double v) { return std::isnan(v) || (IsWhole(v) && InInt32(v)); });
}

// Past float32's range a cast to it would be undefined, so that is tested
// first.
bool HeldByFloat32(double value) {
    return std::fabs(value) <= double{std::numeric_limits<float>::max()} &&
           static_cast<double>(static_cast<float>(value)) == value;
}

// Shortest text that reads back as the same double, as the Python package
// prints it too.
std::string Shortest(double value) {
    char text[32];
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
    if (step == 0.0 || !std::isfinite(step)) throw std::range_error("the step must be a finite number other than 0");
    CountScale scale;
    if (KeepsItsValues(map, step)) {
        scale.stepCounts = static_cast<int32_t>(step);
        return scale;
    }
    double low = 0.0, high = 0.0;
    bool any = false;
    for (const double v : map.values) {
        if (std::isnan(v)) continue;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    // Halves first, so that neither sum overflows.
    const double halfSpan = high / 2 - low / 2;
    scale.offset = low / 2 + high / 2;
    const double magnitude = std::fabs(step);
    const double counts = halfSpan > 0 ? std::floor(MostCountsFromCentre * (magnitude / halfSpan)) : MostCountsPerStep;
    if (!(counts >= 1.0)) {
        char text[160];
        std::snprintf(text, sizeof text, "the values span %.4g steps; at most %.0f fit the library's range",
                      2 * halfSpan / magnitude, 2 * MostCountsFromCentre);
        throw std::range_error(text);
    }
    const double stepCounts = std::min(counts, MostCountsPerStep);
    scale.countsPerUnit = stepCounts / magnitude;
    if (!std::isfinite(scale.countsPerUnit)) throw std::range_error("the step is too small to scale to counts");
    scale.stepCounts = static_cast<int32_t>(step < 0 ? -stepCounts : stepCounts);
    return scale;
}

PhaseMap ToCounts(const RealMap& map, const CountScale& scale) {
    PhaseMap counts{map.width, map.height, std::vector<int32_t>(map.values.size())};
    for (size_t i = 0; i < map.values.size(); ++i) {
        const double v = map.values[i];
        counts.values[i] = std::isnan(v) ? TSQ_INVALID_PHASE
                                         : static_cast<int32_t>(std::llround((v - scale.offset) * scale.countsPerUnit));
    }
    return counts;
}

bool MoveByWholeSteps(RealMap& values, const PhaseMap& before, const PhaseMap& after, const CountScale& scale,
                      double step) {
    bool float32Holds = true;
    for (size_t i = 0; i < values.values.size(); ++i) {
        double& value = values.values[i];
        // A pixel without data came in as NaN, and its NaN stays as it was.
        if (!HoldsData(before.values[i])) continue;
        if (!HoldsData(after.values[i])) {
            value = std::nan("");
            continue;
        }
        const int64_t shift = int64_t{after.values[i]} - before.values[i];
        if (shift % scale.stepCounts != 0) throw std::logic_error("the library moved a pixel by part of a step");
        if (shift == 0) continue;
        const int64_t steps = shift / scale.stepCounts;
        const double moved = value + static_cast<double>(steps) * step;
        if (!std::isfinite(moved)) throw std::range_error(PastTheLargest(values, i, steps, step));
        value = moved;
        float32Holds = float32Holds && HeldByFloat32(value);
    }
    return float32Holds;
}

}  // namespace tsq::cli
