#include "Refine/RealMapScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TSQ_REAL_SSE2 1
#endif

// A real map's three passes (its range, its counts, its moves) cost a
// frame as much as the call itself one value at a time; the processor does
// two values per instruction, and the loops over fours give exactly what the
// one-value loops after them give, which finish the map and are all there
// is elsewhere.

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

// std::llround, inline: a call per pixel cost more than the rest of the
// conversion. Below 2^52 every double's fraction x - trunc(x) is exact, so
// comparing it with one half rounds halves away from zero as llround does.
int64_t RoundHalfAway(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return std::llround(x);
    const int64_t whole = static_cast<int64_t>(x);
    const double fraction = x - static_cast<double>(whole);
    return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

// Past float32's range a cast to it would be undefined, so that is tested
// first.
bool HeldByFloat32(double value) {
    return std::fabs(value) <= double{std::numeric_limits<float>::max()} &&
           static_cast<double>(static_cast<float>(value)) == value;
}

#if TSQ_REAL_SSE2
// The smallest and largest of the first pairs of values, NaN passed over
// (a comparison with NaN is false, as in std::min and std::max); returns how
// many values it took.
size_t RangeOfPairs(const double* values, size_t count, double& low, double& high) {
    // Two pairs of each, so that each comparison waits on the one before
    // it only every other step.
    __m128d lows = _mm_set1_pd(low), highs = _mm_set1_pd(high), moreLows = lows, moreHighs = highs;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d v = _mm_loadu_pd(values + i), w = _mm_loadu_pd(values + i + 2);
        lows = _mm_min_pd(v, lows);
        highs = _mm_max_pd(v, highs);
        moreLows = _mm_min_pd(w, moreLows);
        moreHighs = _mm_max_pd(w, moreHighs);
    }
    alignas(16) double lane[4];
    _mm_store_pd(lane, lows);
    _mm_store_pd(lane + 2, moreLows);
    low = std::min({lane[0], lane[1], lane[2], lane[3]});
    _mm_store_pd(lane, highs);
    _mm_store_pd(lane + 2, moreHighs);
    high = std::max({lane[0], lane[1], lane[2], lane[3]});
    return i;
}

// The low halves of the four 64-bit masks of two pairs, as four 32-bit masks.
inline __m128i Narrowed(__m128d first, __m128d second) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(first), _mm_castpd_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The counts of the first fours of values, each four whose counts lie within
// 2^30 of 0 (every four of a map the scale was chosen for); returns how many
// it wrote, stopping at the first four it leaves to the one-value loop.
size_t CountsOfFours(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts) {
    const __m128d offset = _mm_set1_pd(scale.offset), perUnit = _mm_set1_pd(scale.counts_per_unit);
    const __m128d bound = _mm_set1_pd(1073741824.0), half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128i noData = _mm_set1_epi32(TSQ_INVALID_PHASE);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d v = _mm_loadu_pd(values + i), w = _mm_loadu_pd(values + i + 2);
        const __m128d vNan = _mm_cmpunord_pd(v, v), wNan = _mm_cmpunord_pd(w, w);
        const __m128d x = _mm_andnot_pd(vNan, _mm_mul_pd(_mm_sub_pd(v, offset), perUnit));
        const __m128d y = _mm_andnot_pd(wNan, _mm_mul_pd(_mm_sub_pd(w, offset), perUnit));
        const __m128d near = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(x, magnitude), bound),
                                        _mm_cmplt_pd(_mm_and_pd(y, magnitude), bound));
        if (_mm_movemask_pd(near) != 3) break;
        // RoundHalfAway on four values: truncate, then step away from zero
        // by the exact fraction.
        const __m128i xWhole = _mm_cvttpd_epi32(x), yWhole = _mm_cvttpd_epi32(y);
        const __m128d xFraction = _mm_sub_pd(x, _mm_cvtepi32_pd(xWhole));
        const __m128d yFraction = _mm_sub_pd(y, _mm_cvtepi32_pd(yWhole));
        const __m128i up = Narrowed(_mm_cmpge_pd(xFraction, half), _mm_cmpge_pd(yFraction, half));
        const __m128i down = Narrowed(_mm_cmple_pd(xFraction, minusHalf), _mm_cmple_pd(yFraction, minusHalf));
        const __m128i rounded = _mm_add_epi32(_mm_sub_epi32(_mm_unpacklo_epi64(xWhole, yWhole), up), down);
        const __m128i nan = Narrowed(vNan, wNan);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + i),
                         _mm_or_si128(_mm_and_si128(nan, noData), _mm_andnot_si128(nan, rounded)));
    }
    return i;
}

// How four pixels from i moved: all four left as they were, all four moved
// by `shift` counts with their counts within 2^30 of 0 (so that no int32
// sum wraps, and each moves by the whole steps of the pixel the shift was
// found on), or neither.
enum class Quad { Unmoved, Shifted, Mixed };

inline Quad QuadFrom(const int32_t* sent, const int32_t* joined, size_t i, int64_t shift) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sent + i));
    const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(joined + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, j)) == 0xFFFF) return Quad::Unmoved;
    if (shift < -(int64_t{1} << 30) || shift > (int64_t{1} << 30)) return Quad::Mixed;
    const __m128i low = _mm_set1_epi32(-(1 << 30)), high = _mm_set1_epi32(1 << 30);
    const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(s, low), _mm_cmplt_epi32(s, high)),
                                         _mm_and_si128(_mm_cmpgt_epi32(j, low), _mm_cmplt_epi32(j, high)));
    const __m128i same = _mm_cmpeq_epi32(_mm_add_epi32(s, _mm_set1_epi32(static_cast<int32_t>(shift))), j);
    return _mm_movemask_epi8(_mm_and_si128(inside, same)) == 0xFFFF ? Quad::Shifted : Quad::Mixed;
}
#endif

}  // namespace

int ChooseRealScale(const double* values, size_t count, double step, TsqRealScale& scale) {
    scale = TsqRealScale{0.0, 1.0, 0.0, 0, 0};
    if (step == 0.0 || !std::isfinite(step)) return TSQ_REFINE_BAD_STEP;
    // A NaN compares false, so std::min and std::max pass over it without a
    // branch of its own.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    size_t i = 0;
#if TSQ_REAL_SSE2
    i = RangeOfPairs(values, count, low, high);
#endif
    for (; i < count; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    if (!(low <= high)) low = high = 0.0;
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
    size_t i = 0;
#if TSQ_REAL_SSE2
    i = CountsOfFours(values, count, scale, counts);
#endif
    for (; i < count; ++i) {
        const double v = values[i];
        counts[i] = std::isnan(v) ? TSQ_INVALID_PHASE
                                  : static_cast<int32_t>(RoundHalfAway((v - scale.offset) * scale.counts_per_unit));
    }
}

int MoveRealByWholeSteps(double* values, const int32_t* sent, const int32_t* joined, size_t count,
                         const TsqRealScale& scale, double step, size_t& pixel, bool& float32Holds) {
    if (scale.step_counts == 0) return TSQ_REFINE_BAD_STEP;
    // The steps of pixel i, or 0 for one that keeps its value. The pixels of
    // a region share one shift, so the last division is kept for the next.
    int64_t lastShift = 0, lastSteps = 0;
    bool lastWhole = true;
    auto stepsOf = [&](size_t i, int64_t& steps) {
        steps = 0;
        if (!HoldsData(sent[i]) || !HoldsData(joined[i])) return true;
        const int64_t shift = int64_t{joined[i]} - sent[i];
        if (shift != lastShift) {
            lastShift = shift;
            lastSteps = shift / scale.step_counts;
            lastWhole = shift % scale.step_counts == 0;
        }
        steps = lastSteps;
        return lastWhole;
    };
    // Every value is checked before the first is moved. A pixel whose count
    // the call left as it was keeps its value, whatever it held.
    auto checkPixel = [&](size_t i) {
        if (sent[i] == joined[i]) return TSQ_REFINE_OK;
        int64_t steps = 0;
        pixel = i;
        if (!stepsOf(i, steps)) return TSQ_REFINE_PART_STEP;
        // An infinity is no measurement: the map is refused rather than
        // written with one.
        if (steps != 0 && !std::isfinite(values[i] + static_cast<double>(steps) * step)) return TSQ_REFINE_PAST_FLOAT64;
        return TSQ_REFINE_OK;
    };
    bool holds = true;
    auto movePixel = [&](size_t i) {
        // A pixel without data came in as NaN, and its NaN stays as it was.
        if (sent[i] == joined[i] || !HoldsData(sent[i])) return;
        if (!HoldsData(joined[i])) {
            values[i] = std::nan("");
            return;
        }
        int64_t steps = 0;
        stepsOf(i, steps);
        if (steps == 0) return;
        values[i] += static_cast<double>(steps) * step;
        holds = holds && HeldByFloat32(values[i]);
    };
    size_t i = 0;
#if TSQ_REAL_SSE2
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d floatMax = _mm_set1_pd(double{std::numeric_limits<float>::max()});
    for (; i + 4 <= count; i += 4) {
        // Pixels that moved as the last one did need no division; four
        // that might fail are checked one pixel at a time, for `pixel`.
        const Quad quad = lastWhole ? QuadFrom(sent, joined, i, lastShift) : Quad::Mixed;
        if (quad == Quad::Unmoved || (quad == Quad::Shifted && lastSteps == 0)) continue;
        if (quad == Quad::Shifted) {
            const __m128d by = _mm_set1_pd(static_cast<double>(lastSteps) * step);
            const __m128d first = _mm_add_pd(_mm_loadu_pd(values + i), by);
            const __m128d second = _mm_add_pd(_mm_loadu_pd(values + i + 2), by);
            const __m128d finite = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(first, magnitude), infinity),
                                              _mm_cmplt_pd(_mm_and_pd(second, magnitude), infinity));
            if (_mm_movemask_pd(finite) == 3) continue;
        }
        for (size_t k = i; k < i + 4; ++k) {
            const int code = checkPixel(k);
            if (code != TSQ_REFINE_OK) return code;
        }
    }
#endif
    for (; i < count; ++i) {
        const int code = checkPixel(i);
        if (code != TSQ_REFINE_OK) return code;
    }
    i = 0;
#if TSQ_REAL_SSE2
    for (; i + 4 <= count; i += 4) {
        const Quad quad = QuadFrom(sent, joined, i, lastShift);
        if (quad == Quad::Unmoved || (quad == Quad::Shifted && lastSteps == 0)) continue;
        if (quad == Quad::Mixed) {
            for (size_t k = i; k < i + 4; ++k) movePixel(k);
            continue;
        }
        const __m128d by = _mm_set1_pd(static_cast<double>(lastSteps) * step);
        for (size_t k = i; k < i + 4; k += 2) {
            const __m128d moved = _mm_add_pd(_mm_loadu_pd(values + k), by);
            _mm_storeu_pd(values + k, moved);
            // Once one value does not fit float32, none needs asking.
            if (!holds) continue;
            const __m128d exact = _mm_cmpeq_pd(_mm_cvtps_pd(_mm_cvtpd_ps(moved)), moved);
            const __m128d inRange = _mm_cmple_pd(_mm_and_pd(moved, magnitude), floatMax);
            holds = _mm_movemask_pd(_mm_and_pd(exact, inRange)) == 3;
        }
    }
#endif
    for (; i < count; ++i) movePixel(i);
    float32Holds = holds;
    return TSQ_REFINE_OK;
}

}  // namespace Velmor::Metrology::Analysis::Refine
