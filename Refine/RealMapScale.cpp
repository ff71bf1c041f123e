#include "Refine/RealMapScale.h"

#include "Refine/RealMapWideLoops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define TSQ_REAL_SSE2 1
// Processors with AVX2 take four values per instruction, asked at run time:
// the build is for baseline x86-64, whose two-value path the others keep.
#if defined(__GNUC__) || defined(__clang__)
#define TSQ_REAL_AVX2 1
#endif
#endif

// A real map's passes (its range, its counts, its moves) cost a frame as
// much as the call itself one value at a time; the processor does two,
// four or (RealMapWideLoops.cpp) eight values per instruction. Each vector
// loop gives exactly what the narrower loops and the one-value loops after
// it give, which finish the map and are all there is elsewhere.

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

// Added to and taken from a double below 2^51, rounds it to a whole number.
constexpr double RoundingMagic = 6755399441055744.0;  // 1.5 * 2^52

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

#if TSQ_REAL_AVX2
// RangeOfPairs eight values at a time on four chains, for processors that
// have AVX2. The values meet in another order, which only a zero can tell:
// -0 and +0 compare equal, and whichever came first stays, so a caller
// whose bound is 0 among values of both zeros takes the range again in
// RangeOfPairs' order.
__attribute__((target("avx2"))) size_t RangeOfEights(const double* values, size_t count, double& low,
                                                     double& high) {
    __m256d lows = _mm256_set1_pd(low), highs = _mm256_set1_pd(high), moreLows = lows, moreHighs = highs;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d v = _mm256_loadu_pd(values + i), w = _mm256_loadu_pd(values + i + 4);
        lows = _mm256_min_pd(v, lows);
        highs = _mm256_max_pd(v, highs);
        moreLows = _mm256_min_pd(w, moreLows);
        moreHighs = _mm256_max_pd(w, moreHighs);
    }
    alignas(32) double lane[4];
    _mm256_store_pd(lane, _mm256_min_pd(lows, moreLows));
    low = std::min({lane[0], lane[1], lane[2], lane[3]});
    _mm256_store_pd(lane, _mm256_max_pd(highs, moreHighs));
    high = std::max({lane[0], lane[1], lane[2], lane[3]});
    return i;
}

// Whether the values hold both zeros, +0 and -0: only then can the order in
// which the values meet tell in a range.
__attribute__((target("avx2"))) bool HoldsBothZeros(const double* values, size_t count) {
    const __m256i positive = _mm256_setzero_si256(), negative = _mm256_set1_epi64x(INT64_MIN);
    __m256i anyPositive = _mm256_setzero_si256(), anyNegative = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        anyPositive = _mm256_or_si256(anyPositive, _mm256_cmpeq_epi64(bits, positive));
        anyNegative = _mm256_or_si256(anyNegative, _mm256_cmpeq_epi64(bits, negative));
    }
    bool heldPositive = !_mm256_testz_si256(anyPositive, anyPositive);
    bool heldNegative = !_mm256_testz_si256(anyNegative, anyNegative);
    for (; i < count; ++i)
        if (values[i] == 0.0) (std::signbit(values[i]) ? heldNegative : heldPositive) = true;
    return heldPositive && heldNegative;
}
#endif

// The low halves of the four 64-bit masks of two pairs, as four 32-bit masks.
inline __m128i Narrowed(__m128d first, __m128d second) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(first), _mm_castpd_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Below 2^52, x plus the largest double under one half, of x's sign, and
// truncated, is x rounded half away from zero as RoundHalfAway rounds it: a
// fraction of one half or more carries the sum to the next whole number (it
// rounds to it if short by less than an ulp), and a smaller one leaves the
// sum short of it by an ulp of x or more. One addition in place of the
// fraction's two comparisons.
constexpr double NearHalf = 0.49999999999999994;

// The counts of the first fours of values, each four whose counts lie within
// 2^30 of 0 (every four of a map the scale was chosen for); returns how many
// it wrote, stopping at the first four it leaves to the one-value loop.
size_t CountsOfFours(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts,
                     int32_t* copy) {
    const __m128d offset = _mm_set1_pd(scale.offset), perUnit = _mm_set1_pd(scale.counts_per_unit);
    const __m128d bound = _mm_set1_pd(1073741824.0), nearHalf = _mm_set1_pd(NearHalf), sign = _mm_set1_pd(-0.0);
    const __m128i noData = _mm_set1_epi32(TSQ_INVALID_PHASE);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d v = _mm_loadu_pd(values + i), w = _mm_loadu_pd(values + i + 2);
        const __m128d vNan = _mm_cmpunord_pd(v, v), wNan = _mm_cmpunord_pd(w, w);
        const __m128d x = _mm_andnot_pd(vNan, _mm_mul_pd(_mm_sub_pd(v, offset), perUnit));
        const __m128d y = _mm_andnot_pd(wNan, _mm_mul_pd(_mm_sub_pd(w, offset), perUnit));
        const __m128d near = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, x), bound),
                                        _mm_cmplt_pd(_mm_andnot_pd(sign, y), bound));
        if (_mm_movemask_pd(near) != 3) break;
        const __m128i xRounded = _mm_cvttpd_epi32(_mm_add_pd(x, _mm_or_pd(_mm_and_pd(x, sign), nearHalf)));
        const __m128i yRounded = _mm_cvttpd_epi32(_mm_add_pd(y, _mm_or_pd(_mm_and_pd(y, sign), nearHalf)));
        const __m128i rounded = _mm_unpacklo_epi64(xRounded, yRounded);
        const __m128i nan = Narrowed(vNan, wNan);
        const __m128i result = _mm_or_si128(_mm_and_si128(nan, noData), _mm_andnot_si128(nan, rounded));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + i), result);
        if (copy != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), result);
    }
    return i;
}

#if TSQ_REAL_AVX2
// CountsOfFours for processors that have AVX2: the same operations on each
// value, so the same counts.
__attribute__((target("avx2"))) size_t CountsOfFoursAvx2(const double* values, size_t count,
                                                         const TsqRealScale& scale, int32_t* counts,
                                                         int32_t* copy) {
    const __m256d offset = _mm256_set1_pd(scale.offset), perUnit = _mm256_set1_pd(scale.counts_per_unit);
    const __m256d bound = _mm256_set1_pd(1073741824.0), nearHalf = _mm256_set1_pd(NearHalf);
    const __m256d sign = _mm256_set1_pd(-0.0), noData = _mm256_set1_pd(double{TSQ_INVALID_PHASE});
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
        const __m256d x = _mm256_andnot_pd(nan, _mm256_mul_pd(_mm256_sub_pd(v, offset), perUnit));
        if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, x), bound, _CMP_LT_OQ)) != 0xF) break;
        const __m256d nudged = _mm256_add_pd(x, _mm256_or_pd(_mm256_and_pd(x, sign), nearHalf));
        const __m128i result = _mm256_cvttpd_epi32(_mm256_blendv_pd(nudged, noData, nan));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + i), result);
        if (copy != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), result);
    }
    return i;
}
#endif

// The moves of the pairs of pixels from the first, each value kept, set to
// NaN (its pixel taken out of the data) or moved by the whole steps of its
// count's shift; with `Store` written to `out` (which may be `given`), with
// `AskFloat32` float32 asked whether it holds the moved ones. Returns how many pixels it
// took, stopping at the first pair with a pixel at fault, which the
// one-pixel loop then names.
//
// No division: a shift that is k whole steps times 1 / step counts lies
// within far less than a half of k, so adding and taking away 1.5 * 2^52
// rounds it to k, and k is the steps when k * step counts, exact below 2^53,
// gives back the shift; a shift of part of a step gives no whole k back.
template <bool Store, bool AskFloat32>
size_t MovePairs(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                 const MoveTerms& terms, bool& holds) {
    const __m128d inverse = _mm_set1_pd(terms.inverse), stepCounts = _mm_set1_pd(terms.stepCounts);
    const __m128d step = _mm_set1_pd(terms.step), magic = _mm_set1_pd(RoundingMagic);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity()), nan = _mm_set1_pd(terms.nan);
    const __m128i noData = _mm_set1_epi32(TSQ_INVALID_PHASE);
    __m128d held = _mm_castsi128_pd(_mm_set1_epi32(-1));
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sent + i));
        const __m128i j = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(joined + i));
        const __m128i same = _mm_cmpeq_epi32(s, j);
        const __m128i sentData = _mm_cmplt_epi32(s, noData), joinedData = _mm_cmplt_epi32(j, noData);
        const __m128i moving32 = _mm_andnot_si128(same, _mm_and_si128(sentData, joinedData));
        const __m128i dropped32 = _mm_andnot_si128(same, _mm_andnot_si128(joinedData, sentData));
        const __m128d moving = _mm_castsi128_pd(_mm_unpacklo_epi32(moving32, moving32));
        const __m128d dropped = _mm_castsi128_pd(_mm_unpacklo_epi32(dropped32, dropped32));
        const __m128d shift = _mm_sub_pd(_mm_cvtepi32_pd(j), _mm_cvtepi32_pd(s));
        const __m128d steps = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(shift, inverse), magic), magic);
        const __m128d whole = _mm_cmpeq_pd(_mm_mul_pd(steps, stepCounts), shift);
        const __m128d v = _mm_loadu_pd(given + i);
        const __m128d moved = _mm_add_pd(v, _mm_mul_pd(steps, step));
        const __m128d finite = _mm_cmplt_pd(_mm_and_pd(moved, magnitude), infinity);
        if (_mm_movemask_pd(_mm_andnot_pd(_mm_and_pd(whole, finite), moving)) != 0) break;
        if constexpr (Store) {
            const __m128d kept = _mm_or_pd(_mm_and_pd(dropped, nan), _mm_andnot_pd(_mm_or_pd(moving, dropped), v));
            _mm_storeu_pd(out + i, _mm_or_pd(_mm_and_pd(moving, moved), kept));
        }
        if constexpr (AskFloat32) {
            const __m128d exact = _mm_cmpeq_pd(_mm_cvtps_pd(_mm_cvtpd_ps(moved)), moved);
            held = _mm_and_pd(held, _mm_or_pd(exact, _mm_xor_pd(moving, _mm_castsi128_pd(_mm_set1_epi32(-1)))));
        }
    }
    holds = holds && _mm_movemask_pd(held) == 3;
    return i;
}

#if TSQ_REAL_AVX2
// MovePairs four pixels at a time, for processors that have AVX2: the same
// operations on each value, so the same bits. The pixels of a region share
// one shift, so the last one found is tried first: four that all moved by
// it (with no int32 difference wrapped) take its move as it was found.
template <bool Store, bool AskFloat32>
__attribute__((target("avx2"))) size_t MoveFours(const double* given, double* out, const int32_t* sent,
                                                 const int32_t* joined, size_t count, const MoveTerms& terms,
                                                 bool& holds) {
    const __m256d inverse = _mm256_set1_pd(terms.inverse), stepCounts = _mm256_set1_pd(terms.stepCounts);
    const __m256d step = _mm256_set1_pd(terms.step), magic = _mm256_set1_pd(RoundingMagic);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d nan = _mm256_set1_pd(terms.nan);
    const __m128i noData = _mm_set1_epi32(TSQ_INVALID_PHASE);
    // No pixel that moved has a shift of 0, so nothing is taken for this
    // one before a shift is found.
    __m128i lastShift = _mm_setzero_si128();
    __m256d lastMove = _mm256_setzero_pd();
    // Whether no value moved by the last move can pass the largest double:
    // rounding keeps order, so none does when the largest value moved by it
    // stays finite.
    bool lastStaysFinite = false;
    __m256d held = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sent + i));
        const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(joined + i));
        const __m128i same = _mm_cmpeq_epi32(s, j);
        const __m128i sentData = _mm_cmplt_epi32(s, noData), joinedData = _mm_cmplt_epi32(j, noData);
        const __m128i moving32 = _mm_andnot_si128(same, _mm_and_si128(sentData, joinedData));
        const __m128i shift32 = _mm_sub_epi32(j, s);
        // The sign bit of a difference that wrapped: s and j of unlike signs,
        // and the difference not of j's.
        const __m128i wrapped = _mm_and_si128(_mm_xor_si128(s, j), _mm_xor_si128(j, shift32));
        const __m128i unlikeLast = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi32(shift32, lastShift), moving32),
                                                _mm_and_si128(wrapped, moving32));
        const __m256d moving = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(moving32));
        const __m256d v = _mm256_loadu_pd(given + i);
        __m256d moved = _mm256_add_pd(v, lastMove);
        if (_mm_movemask_ps(_mm_castsi128_ps(unlikeLast)) != 0) {
            const __m256d shift = _mm256_sub_pd(_mm256_cvtepi32_pd(j), _mm256_cvtepi32_pd(s));
            const __m256d steps = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(shift, inverse), magic), magic);
            const __m256d whole = _mm256_cmp_pd(_mm256_mul_pd(steps, stepCounts), shift, _CMP_EQ_OQ);
            if (_mm256_movemask_pd(_mm256_andnot_pd(whole, moving)) != 0) break;
            const __m256d move = _mm256_mul_pd(steps, step);
            moved = _mm256_add_pd(v, move);
            // The last of the four that moved gives the next guess, unless
            // its difference wrapped.
            const int last = 31 - __builtin_clz(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(moving32))));
            alignas(16) int32_t shifts[4], wraps[4];
            alignas(32) double moves[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(shifts), shift32);
            _mm_store_si128(reinterpret_cast<__m128i*>(wraps), wrapped);
            _mm256_store_pd(moves, move);
            if (wraps[last] >= 0) {
                lastShift = _mm_set1_epi32(shifts[last]);
                lastMove = _mm256_set1_pd(moves[last]);
                lastStaysFinite = terms.largest + std::fabs(moves[last]) < std::numeric_limits<double>::infinity();
            }
            const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(moved, magnitude), infinity, _CMP_LT_OQ);
            if (_mm256_movemask_pd(_mm256_andnot_pd(finite, moving)) != 0) break;
        } else if (!lastStaysFinite) {
            const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(moved, magnitude), infinity, _CMP_LT_OQ);
            if (_mm256_movemask_pd(_mm256_andnot_pd(finite, moving)) != 0) break;
        }
        if constexpr (Store) {
            __m256d kept = v;
            // The call seldom takes a pixel out of the data.
            const __m128i dropped32 = _mm_andnot_si128(same, _mm_andnot_si128(joinedData, sentData));
            if (_mm_movemask_ps(_mm_castsi128_ps(dropped32)) != 0)
                kept = _mm256_blendv_pd(v, nan, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(dropped32)));
            _mm256_storeu_pd(out + i, _mm256_blendv_pd(kept, moved, moving));
        }
        if constexpr (AskFloat32) {
            const __m256d exact = _mm256_cmp_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(moved)), moved, _CMP_EQ_OQ);
            held = _mm256_and_pd(held, _mm256_or_pd(exact, _mm256_xor_pd(moving, _mm256_castsi256_pd(_mm256_set1_epi32(-1)))));
        }
    }
    holds = holds && _mm256_movemask_pd(held) == 0xF;
    return i;
}
#endif
#endif

// The smallest and largest of the values, NaN passed over (a comparison
// with NaN is false, as in std::min and std::max); infinity and -infinity
// when there are none.
void RangeOf(const double* values, size_t count, double& low, double& high) {
    const double none = std::numeric_limits<double>::infinity();
#if TSQ_REAL_AVX2
    if (__builtin_cpu_supports("avx2")) {
        low = none;
        high = -none;
        size_t i = WideLoopsRun() ? RangeOfSixteens(values, count, low, high) : 0;
        i += RangeOfEights(values + i, count - i, low, high);
        for (; i < count; ++i) {
            low = std::min(low, values[i]);
            high = std::max(high, values[i]);
        }
        if ((low != 0.0 && high != 0.0) || !HoldsBothZeros(values, count)) return;
    }
#endif
    low = none;
    high = -none;
    size_t i = 0;
#if TSQ_REAL_SSE2
    i = RangeOfPairs(values, count, low, high);
#endif
    for (; i < count; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
}

size_t VectorCounts(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts, int32_t* copy) {
#if TSQ_REAL_AVX2
    if (__builtin_cpu_supports("avx2")) {
        const size_t wide = WideLoopsRun() ? CountsOfEights(values, count, scale, counts, copy) : 0;
        return wide + CountsOfFoursAvx2(values + wide, count - wide, scale, counts + wide,
                                        copy == nullptr ? nullptr : copy + wide);
    }
#endif
#if TSQ_REAL_SSE2
    return CountsOfFours(values, count, scale, counts, copy);
#else
    static_cast<void>(values), static_cast<void>(count), static_cast<void>(scale), static_cast<void>(counts);
    static_cast<void>(copy);
    return 0;
#endif
}

}  // namespace

int ChooseRealScale(const double* values, size_t count, double step, TsqRealScale& scale, double* largest) {
    scale = TsqRealScale{0.0, 1.0, 0.0, 0, 0};
    if (step == 0.0 || !std::isfinite(step)) return TSQ_REFINE_BAD_STEP;
    double low = 0.0, high = 0.0;
    RangeOf(values, count, low, high);
    if (largest != nullptr) *largest = std::max(std::fabs(low), std::fabs(high));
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

void RealToCounts(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts, int32_t* copy) {
    size_t i = VectorCounts(values, count, scale, counts, copy);
    for (; i < count; ++i) {
        const double v = values[i];
        counts[i] = std::isnan(v) ? TSQ_INVALID_PHASE
                                  : static_cast<int32_t>(RoundHalfAway((v - scale.offset) * scale.counts_per_unit));
        if (copy != nullptr) copy[i] = counts[i];
    }
}

namespace {

// What pixel `value` becomes when the call took its count from `sent` to
// `joined`, one pixel at a time; a result code. `shifted` says it moved by
// whole steps, the one case float32 is asked about.
int MoveOne(double value, int32_t sent, int32_t joined, int32_t stepCounts, double step, double& moved,
            bool& shifted) {
    moved = value;
    shifted = false;
    // A pixel whose count the call left as it was keeps its value, whatever
    // it held; one without data came in as NaN, and its NaN stays as it was.
    if (sent == joined || !HoldsData(sent)) return TSQ_REFINE_OK;
    if (!HoldsData(joined)) {
        moved = std::nan("");
        return TSQ_REFINE_OK;
    }
    const int64_t shift = int64_t{joined} - sent;
    if (shift % stepCounts != 0) return TSQ_REFINE_PART_STEP;
    moved = value + static_cast<double>(shift / stepCounts) * step;
    shifted = true;
    // An infinity is no measurement: the map is refused rather than written
    // with one.
    return std::isfinite(moved) ? TSQ_REFINE_OK : TSQ_REFINE_PAST_FLOAT64;
}

template <bool Store, bool AskFloat32>
size_t VectorMoves(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                   const MoveTerms& terms, bool& holds) {
#if TSQ_REAL_AVX2
    if (__builtin_cpu_supports("avx2")) {
        const size_t wide =
            WideLoopsRun() ? MoveEights(given, out, sent, joined, count, terms, Store, AskFloat32, holds) : 0;
        return wide + MoveFours<Store, AskFloat32>(given + wide, out == nullptr ? nullptr : out + wide, sent + wide,
                                                   joined + wide, count - wide, terms, holds);
    }
#endif
#if TSQ_REAL_SSE2
    return MovePairs<Store, AskFloat32>(given, out, sent, joined, count, terms, holds);
#else
    static_cast<void>(given), static_cast<void>(out), static_cast<void>(sent), static_cast<void>(joined);
    static_cast<void>(count), static_cast<void>(terms), static_cast<void>(holds);
    return 0;
#endif
}

MoveTerms TermsOf(const TsqRealScale& scale, double step, double largest) {
    return MoveTerms{1.0 / scale.step_counts, static_cast<double>(scale.step_counts), step, std::nan(""), largest};
}

// The pixels from `first` one at a time, from `given` into `out`; a result
// code, and on failure `pixel` the pixel at fault.
int MoveTail(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t first,
             size_t count, const TsqRealScale& scale, double step, size_t& pixel, bool& holds) {
    for (size_t i = first; i < count; ++i) {
        double moved = 0.0;
        bool shifted = false;
        const int code = MoveOne(given[i], sent[i], joined[i], scale.step_counts, step, moved, shifted);
        if (code != TSQ_REFINE_OK) {
            pixel = i;
            return code;
        }
        if (out != nullptr) out[i] = moved;
        if (shifted) holds = holds && HeldByFloat32(moved);
    }
    return TSQ_REFINE_OK;
}

}  // namespace

int MoveRealByWholeSteps(double* values, const int32_t* sent, const int32_t* joined, size_t count,
                         const TsqRealScale& scale, double step, size_t& pixel, bool& float32Holds) {
    if (scale.step_counts == 0) return TSQ_REFINE_BAD_STEP;
    const MoveTerms terms = TermsOf(scale, step, std::numeric_limits<double>::infinity());
    // Every value is checked before the first is moved, so that a map
    // refused is left as it was.
    bool holds = true;
    size_t i = VectorMoves<false, false>(values, nullptr, sent, joined, count, terms, holds);
    int code = MoveTail(values, nullptr, sent, joined, i, count, scale, step, pixel, holds);
    if (code != TSQ_REFINE_OK) return code;
    holds = true;
    i = VectorMoves<true, true>(values, values, sent, joined, count, terms, holds);
    code = MoveTail(values, values, sent, joined, i, count, scale, step, pixel, holds);
    float32Holds = holds;
    return code;
}

int MoveRealInto(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                 const TsqRealScale& scale, double step, double largest, size_t& pixel, bool* float32Holds) {
    if (scale.step_counts == 0) return TSQ_REFINE_BAD_STEP;
    const MoveTerms terms = TermsOf(scale, step, largest);
    bool holds = true;
    const size_t i = float32Holds != nullptr
                         ? VectorMoves<true, true>(given, out, sent, joined, count, terms, holds)
                         : VectorMoves<true, false>(given, out, sent, joined, count, terms, holds);
    const int code = MoveTail(given, out, sent, joined, i, count, scale, step, pixel, holds);
    if (float32Holds != nullptr) *float32Holds = holds;
    return code;
}

}  // namespace Velmor::Metrology::Analysis::Refine
