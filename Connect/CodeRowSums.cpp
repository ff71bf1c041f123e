/*
 * Adds one row of codes at a time to running column sums and marks the region's pixels of that row
 * in a bit mask. The column sums carry over from row to row, so they are cleared once per area or
 * band before its first row, while the mask is rebuilt on every call. Bands summed apart are
 * merged by adding their columns.
 */
#include "Connect/CodeRowSums.h"

#include <algorithm>
#include <cstddef>

#include "core/DataWindow2D.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TSQ_CODE_ROW_SSE2 1
#endif

namespace Velmor::Metrology::Analysis::Connect {
namespace {

// Lets a signed greater-than, the compare SSE2 has, stand for "at or above the no-data value".
constexpr int32_t LastMeasured = Core::NoDataTraits<int32_t>::Value() - 1;

// Grows `sums` to `width` entries when it is shorter, and zeros the first
// `width`.
template <class T>
void ClearFirst(std::vector<T>& sums, int32_t width) {
    const auto size = static_cast<size_t>(width);
    if (sums.size() < size) sums.resize(size);
    std::fill_n(sums.begin(), size, T{0});
}

}  // namespace

void CodeColumns::Clear(int32_t width) {
    ClearFirst(count, width);
    ClearFirst(rows, width);
    ClearFirst(values, width);
}

// Both sides must already hold `width` entries, as after Clear; nothing grows here.
void CodeColumns::Add(const CodeColumns& other, int32_t width) {
    for (size_t k = 0; k < static_cast<size_t>(width); ++k) {
        count[k] += other.count[k];
        rows[k] += other.rows[k];
        values[k] += other.values[k];
    }
}

uint64_t GatherCodeRow(const int32_t* codes, const int32_t* ids, int32_t width, int32_t id, int32_t rowInArea,
                       CodeRowScratch& scratch) {
    std::vector<uint64_t>& members = scratch.members;
    // Rounds up to whole words: 64 columns take one, 65 take two. Bits past the width stay clear.
    members.assign(static_cast<size_t>(width + 63) / 64, 0);
    int32_t* const count = scratch.columns.count.data();
    int32_t* const rows = scratch.columns.rows.data();
    int64_t* const values = scratch.columns.values.data();
    // |z| <= (z ^ (z >> 31)) + 1 for every z, and the bits of the or of
    // those values bound each of them.
    uint32_t magnitudes = 0;
    // Tells a row whose codes are all 0, which returns 1, from one without members, which returns
    // 0.
    bool any = false;
    int32_t c = 0;
#if TSQ_CODE_ROW_SSE2
    const __m128i region = _mm_set1_epi32(id), lastMeasured = _mm_set1_epi32(LastMeasured);
    const __m128i row = _mm_set1_epi32(rowInArea);
    const auto load = [](const auto* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto store = [](auto* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); };
    __m128i bits = _mm_setzero_si128();
    for (; c + 4 <= width; c += 4) {
        const __m128i z = load(codes + c);
        const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi32(z, lastMeasured), _mm_cmpeq_epi32(load(ids + c), region));
        const int mask = _mm_movemask_ps(_mm_castsi128_ps(in));
        if (mask == 0) continue;
        // c is a multiple of 4: the four bits stay in one word.
        members[static_cast<size_t>(c) / 64] |= uint64_t(static_cast<unsigned>(mask)) << (c % 64);
        // A member's lane is all ones, that is -1, so subtracting it counts one.
        store(count + c, _mm_sub_epi32(load(count + c), in));
        store(rows + c, _mm_add_epi32(load(rows + c), _mm_and_si128(in, row)));
        const __m128i inside = _mm_and_si128(in, z);
        // Interleaving each code with its sign word widens it to 64 bits, so -5 stays -5;
        // non-members add 0.
        const __m128i sign = _mm_srai_epi32(inside, 31);
        store(values + c, _mm_add_epi64(load(values + c), _mm_unpacklo_epi32(inside, sign)));
        store(values + c + 2, _mm_add_epi64(load(values + c + 2), _mm_unpackhi_epi32(inside, sign)));
        bits = _mm_or_si128(bits, _mm_xor_si128(inside, sign));
        any = true;
    }
    // Folds the four lanes into lane 0: halves first, then neighbours.
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, _MM_SHUFFLE(1, 0, 3, 2)));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 3, 0, 1)));
    magnitudes = static_cast<uint32_t>(_mm_cvtsi128_si32(bits));
#endif
    // Takes the columns left over, 8 and 9 for a width of 10, or the whole row without SSE2.
    for (; c < width; ++c) {
        const int32_t z = codes[c];
        if (z > LastMeasured || ids[c] != id) continue;
        members[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
        ++count[c];
        rows[c] += rowInArea;
        values[c] += z;
        magnitudes |= static_cast<uint32_t>(z ^ (z >> 31));
        any = true;
    }
    // Codes 5 and -3 give 5 | 2 = 7, so the bound is 8.
    return any ? uint64_t{magnitudes} + 1 : 0;
}

}  // namespace Velmor::Metrology::Analysis::Connect
