#pragma once
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "Window2D.h"

namespace Velmor::Metrology::Analysis::Core {

// The no-data marker of a cell type, and the test that a value holds data.
// For doubles the marker is DBL_MAX and a value holds data only when it is
// below it, so NaN and +inf count as no data. For ids the marker is the
// "no region" code.
template <class T>
struct NoDataTraits;

template <>
struct NoDataTraits<double> {
    static constexpr double Value() { return DBL_MAX; }
    static constexpr bool IsValid(double v) { return v < DBL_MAX; }
};

template <>
struct NoDataTraits<int32_t> {
    // The host's own no-data code (TSQ_INVALID_PHASE), so that an id matrix
    // and a host's array read "nothing here" the same way.
    static constexpr int32_t Value() { return 0x7FFFFFF8; }
    static constexpr bool IsValid(int32_t v) { return v < Value(); }
};

// Searches along a row of doubles for cells that hold data. A map's margin
// and obscuration are long stretches without data, which the passes that
// look only for the data's edges would otherwise walk cell by cell: where
// the processor compares two doubles at once, blocks of four cells are
// passed over at a time, and the cell-by-cell loops find the exact place.

#if defined(__SSE2__) || defined(_M_X64)
// Whether any of the four cells from `cells` holds data (NaN does not, as
// for IsDataValid).
inline bool AnyValidOfFour(const double* cells) {
    const __m128d limit = _mm_set1_pd(NoDataTraits<double>::Value());
    const __m128d low = _mm_cmplt_pd(_mm_loadu_pd(cells), limit);
    const __m128d high = _mm_cmplt_pd(_mm_loadu_pd(cells + 2), limit);
    return _mm_movemask_pd(_mm_or_pd(low, high)) != 0;
}
#endif

// The first column in [first, end) whose cell holds data, or `end`.
inline int32_t FirstValidIn(const double* row, int32_t first, int32_t end) {
#if defined(__SSE2__) || defined(_M_X64)
    while (end - first >= 4 && !AnyValidOfFour(row + first)) first += 4;
#endif
    while (first < end && !NoDataTraits<double>::IsValid(row[first])) ++first;
    return first;
}

// The last column in [first, end) whose cell holds data, or first - 1.
inline int32_t LastValidIn(const double* row, int32_t first, int32_t end) {
#if defined(__SSE2__) || defined(_M_X64)
    while (end - first >= 4 && !AnyValidOfFour(row + end - 4)) end -= 4;
#endif
    while (end > first && !NoDataTraits<double>::IsValid(row[end - 1])) --end;
    return end - 1;
}

// A window onto cells that someone else owns: a Window2D, a pointer to the
// cell at (first column, first row) and a row stride in cells. Row r of the
// view is counted from the first row; element k of it lies k columns right of
// the first column.
template <class T>
class DataWindow2D : public Window2D {
public:
    DataWindow2D() = default;
    DataWindow2D(const Window2D& geometry, T* cells, ptrdiff_t stride)
        : Window2D(geometry), cells_(cells), stride_(stride) {}

    static constexpr T NoData() { return NoDataTraits<T>::Value(); }
    static constexpr bool IsDataValid(T v) { return NoDataTraits<T>::IsValid(v); }
    static constexpr bool IsNoData(T v) { return !NoDataTraits<T>::IsValid(v); }

    // A window read through a const reference gives read-only cells: only
    // the non-const overloads hand out cells to write.
    T* operator[](int32_t row) { return cells_ + row * stride_; }
    const T* operator[](int32_t row) const { return cells_ + row * stride_; }
    // Cell at (column, row) in window coordinates.
    T& At(int32_t column, int32_t row) { return cells_[(row - FirstRow) * stride_ + (column - FirstColumn)]; }
    const T& At(int32_t column, int32_t row) const {
        return cells_[(row - FirstRow) * stride_ + (column - FirstColumn)];
    }

    // The cell nearest to (x, y) in window coordinates, rounding half away
    // from zero, or nullptr when that cell lies outside the window. The test
    // runs in doubles, so a far-off or NaN position never reaches an integer
    // conversion.
    const T* Nearest(double x, double y) const {
        const double column = std::round(x), row = std::round(y);
        if (!(column >= FirstColumn && column < EndColumn && row >= FirstRow && row < EndRow)) return nullptr;
        return &At(static_cast<int32_t>(column), static_cast<int32_t>(row));
    }
    T* Nearest(double x, double y) { return const_cast<T*>(std::as_const(*this).Nearest(x, y)); }

    const Window2D& Geometry() const { return *this; }
    T* Cells() { return cells_; }
    const T* Cells() const { return cells_; }
    ptrdiff_t Stride() const { return stride_; }

    // The smallest window holding every valid cell; 0 cells when none.
    Window2D FindMinEnclosing() const {
        int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
        for (int32_t r = 0; r < Height; ++r) {
            const T* row = (*this)[r];
            int32_t first = -1, last = -1;
            if constexpr (std::is_same_v<T, double>) {
                first = FirstValidIn(row, 0, Width);
                if (first == Width) continue;
                last = LastValidIn(row, first, Width);
            } else {
                for (int32_t c = 0; c < Width; ++c)
                    if (IsDataValid(row[c])) { first = c; break; }
                if (first < 0) continue;
                for (int32_t c = Width - 1; c >= first; --c)
                    if (IsDataValid(row[c])) { last = c; break; }
            }
            if (first < left) left = first;
            if (last > right) right = last;
            if (r < top) top = r;
            bottom = r;
        }
        if (right < 0) return Window2D(FirstColumn, FirstRow, 0, 0);
        return Window2D(FirstColumn + left, FirstRow + top, right - left + 1, bottom - top + 1);
    }

protected:
    T* cells_ = nullptr;
    ptrdiff_t stride_ = 0;
};

}  // namespace Velmor::Metrology::Analysis::Core
