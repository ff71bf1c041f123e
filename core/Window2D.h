#pragma once
#include <cstdint>

namespace Velmor::Metrology::Analysis::Core {

// A rectangle of cells: first column and row, size, the ends one past the last
// column and row, and the cell count. A width or height of 0 or less has no
// cells. Sizes come from 16-bit host fields or from windows inside them, so
// the ends and the count fit 32 bits; the count is formed in 64 bits and
// clamped all the same.
struct Window2D {
    int32_t FirstColumn = 0;
    int32_t FirstRow = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t EndColumn = 0;
    int32_t EndRow = 0;
    int32_t CellCount = 0;

    Window2D() = default;
    Window2D(int32_t firstColumn, int32_t firstRow, int32_t width, int32_t height)
        : FirstColumn(firstColumn), FirstRow(firstRow), Width(width), Height(height),
          EndColumn(static_cast<int32_t>(int64_t{firstColumn} + width)),
          EndRow(static_cast<int32_t>(int64_t{firstRow} + height)),
          CellCount(CountCells(width, height)) {}

    bool IsEmpty() const { return CellCount <= 0; }
    bool SameGeometry(const Window2D& o) const {
        return FirstColumn == o.FirstColumn && FirstRow == o.FirstRow && Width == o.Width &&
               Height == o.Height;
    }
    bool Contains(int32_t column, int32_t row) const {
        return column >= FirstColumn && column < EndColumn && row >= FirstRow && row < EndRow;
    }

private:
    static int32_t CountCells(int32_t width, int32_t height) {
        if (width <= 0 || height <= 0) return 0;
        const int64_t n = int64_t{width} * height;
        return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
};

}  // namespace Velmor::Metrology::Analysis::Core
