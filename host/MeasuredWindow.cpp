#include "host/MeasuredWindow.h"

#include <cstddef>
#include <cstdint>

#include "core/RowExtent.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TSQ_MEASURED_SSE2 1
#endif

namespace Velmor::Metrology::Analysis::Host {
namespace {

#if TSQ_MEASURED_SSE2
// Whether any of the `Block` values from `values` is measured: a margin is
// passed over sixteen values at a time, with one test for the four loads.
constexpr int32_t Block = 16;
bool AnyMeasuredInBlock(const int32_t* values) {
    const __m128i lastMeasured = _mm_set1_epi32(TSQ_INVALID_PHASE - 1);
    const auto codes = [&](int32_t at) {
        return _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + at)), lastMeasured);
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(codes(0), codes(4)), _mm_and_si128(codes(8), codes(12)));
    return _mm_movemask_epi8(all) != 0xFFFF;
}
#endif

// Each row is searched from both ends, so a row of the aperture costs its
// margins alone; only rows without data are read whole.
int32_t FirstMeasured(const int32_t* row, int32_t width) {
    int32_t c = 0;
#if TSQ_MEASURED_SSE2
    while (width - c >= Block && !AnyMeasuredInBlock(row + c)) c += Block;
#endif
    while (c < width && row[c] >= TSQ_INVALID_PHASE) ++c;
    return c;
}

// The last measured column of a row whose first is `first`.
int32_t LastMeasured(const int32_t* row, int32_t first, int32_t width) {
    int32_t end = width;
#if TSQ_MEASURED_SSE2
    while (end - first >= Block && !AnyMeasuredInBlock(row + end - Block)) end -= Block;
#endif
    while (end > first && row[end - 1] >= TSQ_INVALID_PHASE) --end;
    return end - 1;
}


}  // namespace

Core::Window2D MeasuredWindow(const PhaseMapRecord& record, const Core::Executor& executor) {
    const int32_t width = record.width, height = record.height;
    if (width <= 0 || height <= 0 || record.data == nullptr) return Core::Window2D(0, 0, 0, 0);
    const Core::RowExtent all = Core::BandedRowExtent(
        executor, height, width, [&](int32_t r) { return FirstMeasured(record.data + static_cast<ptrdiff_t>(r) * width, width); },
        [&](int32_t r, int32_t first) { return LastMeasured(record.data + static_cast<ptrdiff_t>(r) * width, first, width); });
    if (all.Empty()) return Core::Window2D(0, 0, 0, 0);
    return Core::Window2D(all.left, all.top, all.right - all.left + 1, all.bottom - all.top + 1);
}

}  // namespace Velmor::Metrology::Analysis::Host
