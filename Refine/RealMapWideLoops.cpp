#include "Refine/RealMapWideLoops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TSQ_WIDE_LOOPS 1
#define TSQ_WIDE __attribute__((target("avx512f,avx512dq,avx512vl")))
#endif

namespace Velmor::Metrology::Analysis::Refine {

#if TSQ_WIDE_LOOPS
namespace {

constexpr __mmask8 AllLanes = 0xFF;

// The arithmetic with its rounding spelled out: where AVX-512 is enabled GCC
// may fuse a plain multiply and add into one FMA, rounding once where the
// narrower loops round twice, and these builtins it never fuses. (GCC 12's
// unmasked forms of these, the conversions and the permutes warn of an
// undefined source; the zero-masked forms with every lane kept are the same
// instructions.)
constexpr int Nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
TSQ_WIDE inline __m512d Add(__m512d a, __m512d b) { return _mm512_maskz_add_round_pd(AllLanes, a, b, Nearest); }
TSQ_WIDE inline __m512d Sub(__m512d a, __m512d b) { return _mm512_maskz_sub_round_pd(AllLanes, a, b, Nearest); }
TSQ_WIDE inline __m512d Mul(__m512d a, __m512d b) { return _mm512_maskz_mul_round_pd(AllLanes, a, b, Nearest); }

// Added to and taken from a double below 2^51, rounds it to a whole number.
constexpr double RoundingMagic = 6755399441055744.0;  // 1.5 * 2^52
// x plus the largest double under one half, of x's sign, and truncated, is
// x rounded half away from zero below 2^52 (see RealMapScale.cpp).
constexpr double NearHalf = 0.49999999999999994;

// The lanes of `lanes` whose values are infinite or NaN.
TSQ_WIDE __mmask8 InfiniteLanes(__mmask8 lanes, __m512d values) {
    return _mm512_mask_cmp_pd_mask(lanes, _mm512_abs_pd(values),
                                   _mm512_set1_pd(std::numeric_limits<double>::infinity()), _CMP_NLT_UQ);
}

// The pixels of a region share one shift, so the last one found is tried
// first: eight whose moving pixels all moved by it take its move as it was
// found. The shifts are taken in 64 bits, where no difference of two int32
// counts wraps.
template <bool Store, bool AskFloat32>
TSQ_WIDE size_t Eights(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                       const MoveTerms& terms, bool& holds) {
    const __m512d inverse = _mm512_set1_pd(terms.inverse), stepCounts = _mm512_set1_pd(terms.stepCounts);
    const __m512d step = _mm512_set1_pd(terms.step), magic = _mm512_set1_pd(RoundingMagic);
    const __m512d nan = _mm512_set1_pd(terms.nan);
    const __m256i noData = _mm256_set1_epi32(TSQ_INVALID_PHASE);
    // No pixel that moved has a shift of 0, so nothing is taken for this
    // one before a shift is found.
    __m512i lastShift = _mm512_setzero_si512();
    __m512d lastMove = _mm512_setzero_pd();
    // Whether no value moved by the last move can pass the largest double:
    // rounding keeps order, so none does when the largest value moved by it
    // stays finite.
    bool lastStaysFinite = false;
    __mmask8 held = AllLanes;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sent + i));
        const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(joined + i));
        const __mmask8 sentData = _mm256_cmplt_epi32_mask(s, noData);
        const __mmask8 moving = _mm256_mask_cmpneq_epi32_mask(_mm256_mask_cmplt_epi32_mask(sentData, j, noData), s, j);
        const __m512i shift = _mm512_sub_epi64(_mm512_maskz_cvtepi32_epi64(AllLanes, j),
                                               _mm512_maskz_cvtepi32_epi64(AllLanes, s));
        const __m512d v = _mm512_loadu_pd(given + i);
        __m512d moved = Add(v, lastMove);
        if (!_ktestc_mask8_u8(_mm512_mask_cmpeq_epi64_mask(moving, shift, lastShift), moving)) {
            const __m512d shiftCounts = _mm512_maskz_cvtepi64_pd(AllLanes, shift);  // exact below 2^53
            const __m512d steps = Sub(Add(Mul(shiftCounts, inverse), magic), magic);
            if (!_kortestz_mask8_u8(
                    _mm512_mask_cmp_pd_mask(moving, Mul(steps, stepCounts), shiftCounts, _CMP_NEQ_UQ), 0))
                break;
            const __m512d move = Mul(steps, step);
            moved = Add(v, move);
            const __m512i last = _mm512_set1_epi64(31 - __builtin_clz(_cvtmask8_u32(moving)));
            lastShift = _mm512_maskz_permutexvar_epi64(AllLanes, last, shift);
            lastMove = _mm512_maskz_permutexvar_pd(AllLanes, last, move);
            lastStaysFinite = terms.largest + std::fabs(_mm512_cvtsd_f64(lastMove)) <
                              std::numeric_limits<double>::infinity();
            if (!_kortestz_mask8_u8(InfiniteLanes(moving, moved), 0)) break;
        } else if (!lastStaysFinite && !_kortestz_mask8_u8(InfiniteLanes(moving, moved), 0)) {
            break;
        }
        if constexpr (Store) {
            const __m512d kept = _mm512_mask_mov_pd(v, _mm256_mask_cmpge_epi32_mask(sentData, j, noData), nan);
            _mm512_storeu_pd(out + i, _mm512_mask_mov_pd(kept, moving, moved));
        }
        if constexpr (AskFloat32) {
            const __m512d narrowed = _mm512_maskz_cvtps_pd(AllLanes, _mm512_maskz_cvtpd_ps(AllLanes, moved));
            held = _kand_mask8(held, _kor_mask8(_mm512_cmp_pd_mask(narrowed, moved, _CMP_EQ_OQ), _knot_mask8(moving)));
        }
    }
    holds = holds && held == AllLanes;
    return i;
}

}  // namespace

bool WideLoopsRun() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

// Two chains each of the smallest and the largest, so that each comparison
// waits on the one before it only every other step.
TSQ_WIDE size_t RangeOfSixteens(const double* values, size_t count, double& low, double& high) {
    __m512d lows = _mm512_set1_pd(low), highs = _mm512_set1_pd(high), moreLows = lows, moreHighs = highs;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512d v = _mm512_loadu_pd(values + i), w = _mm512_loadu_pd(values + i + 8);
        lows = _mm512_maskz_min_pd(AllLanes, v, lows);
        highs = _mm512_maskz_max_pd(AllLanes, v, highs);
        moreLows = _mm512_maskz_min_pd(AllLanes, w, moreLows);
        moreHighs = _mm512_maskz_max_pd(AllLanes, w, moreHighs);
    }
    // The chains never hold NaN: a comparison with one keeps the chain's own.
    alignas(64) double lane[8];
    _mm512_store_pd(lane, _mm512_maskz_min_pd(AllLanes, lows, moreLows));
    low = *std::min_element(lane, lane + 8);
    _mm512_store_pd(lane, _mm512_maskz_max_pd(AllLanes, highs, moreHighs));
    high = *std::max_element(lane, lane + 8);
    return i;
}

TSQ_WIDE size_t CountsOfEights(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts,
                               int32_t* copy) {
    const __m512d offset = _mm512_set1_pd(scale.offset), perUnit = _mm512_set1_pd(scale.counts_per_unit);
    const __m512d bound = _mm512_set1_pd(1073741824.0), nearHalf = _mm512_set1_pd(NearHalf);
    const __m512d sign = _mm512_set1_pd(-0.0);
    const __m256i noData = _mm256_set1_epi32(TSQ_INVALID_PHASE);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512d v = _mm512_loadu_pd(values + i);
        const auto number = static_cast<__mmask8>(~_mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q));
        const __m512d x = Mul(Sub(v, offset), perUnit);
        if (_mm512_cmp_pd_mask(_mm512_abs_pd(x), bound, _CMP_LT_OQ) != number) break;
        const __m512d nudged = Add(x, _mm512_or_pd(_mm512_and_pd(x, sign), nearHalf));
        const __m256i result = _mm512_mask_cvttpd_epi32(noData, number, nudged);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + i), result);
        if (copy != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + i), result);
    }
    return i;
}

size_t MoveEights(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                  const MoveTerms& terms, bool store, bool askFloat32, bool& holds) {
    if (!store) return Eights<false, false>(given, out, sent, joined, count, terms, holds);
    return askFloat32 ? Eights<true, true>(given, out, sent, joined, count, terms, holds)
                      : Eights<true, false>(given, out, sent, joined, count, terms, holds);
}

#else

bool WideLoopsRun() { return false; }
size_t RangeOfSixteens(const double*, size_t, double&, double&) { return 0; }
size_t CountsOfEights(const double*, size_t, const TsqRealScale&, int32_t*, int32_t*) { return 0; }
size_t MoveEights(const double*, double*, const int32_t*, const int32_t*, size_t, const MoveTerms&, bool, bool,
                  bool&) {
    return 0;
}

#endif

}  // namespace Velmor::Metrology::Analysis::Refine
