#pragma once
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Velmor::Metrology::Analysis::Core {

// The column after the run of equal ids that starts at `first` in a row of
// `width` ids: the first column whose id differs from ids[first], or
// `width`. A region's pixels lie in such runs, a few per row of a map, so a
// pass that treats every pixel of a region alike handles each run at once
// instead of looking its id up pixel by pixel.
inline int32_t EndOfIdRun(const int32_t* ids, int32_t first, int32_t width) {
    const int32_t id = ids[first];
    int32_t column = first + 1;
#if defined(__SSE2__) || defined(_M_X64)
    // Four ids per comparison while a whole block of them is left.
    const __m128i same = _mm_set1_epi32(id);
    while (width - column >= 4 &&
           _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + column)), same)) ==
               0xFFFF)
        column += 4;
#endif
    while (column < width && ids[column] == id) ++column;
    return column;
}

}  // namespace Velmor::Metrology::Analysis::Core
