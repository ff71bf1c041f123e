#pragma once
#include "DataMatrix2D.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// A resizable matrix of doubles seen through two views of the same cells:
// GetInternalMat() (the owning matrix) and GetInternalWin() (its window).
class DoubleWindow2D {
public:
    virtual ~DoubleWindow2D() = default;

    // Sizes the matrix to `columns` x `rows`, every cell no data. A negative
    // size gives code 6 and a 0 x 0 matrix. Throws std::bad_alloc when the
    // cells cannot be had.
    Status Resize(int32_t columns, int32_t rows);
    // The same with the cells left unset, for a caller that writes every
    // cell before it reads one.
    Status ResizeUnfilled(int32_t columns, int32_t rows);

    DataWindow2D<double>& GetInternalWin() { return matrix_; }

protected:
    DataMatrix2D<double> matrix_;
};

class DoubleMatrix2D : public DoubleWindow2D {
public:
    DataMatrix2D<double>& GetInternalMat() { return matrix_; }
};

}  // namespace Velmor::Metrology::Analysis::Core
