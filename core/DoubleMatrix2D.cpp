/*
 * Sizes the matrix from a window anchored at 0, 0, turning negative sizes into a failure status
 * first.
 */
#include "DoubleMatrix2D.h"

namespace Velmor::Metrology::Analysis::Core {

Status DoubleWindow2D::Resize(int32_t columns, int32_t rows) {
    if (columns < 0 || rows < 0) {
        // The previous size is dropped on failure too, so a caller cannot go on with the old
        // cells.
        matrix_.Reset(Window2D(), DataWindow2D<double>::NoData());
        return Status(0, Status::ComputationFailure, __LINE__, "DoubleMatrix2D", "");
    }
    matrix_.Reset(Window2D(0, 0, columns, rows), DataWindow2D<double>::NoData());
    return Status(__LINE__, "DoubleMatrix2D", "");
}

Status DoubleWindow2D::ResizeUnfilled(int32_t columns, int32_t rows) {
    // Zero passes: 0 x 5 reports success.
    if (columns < 0 || rows < 0) {
        matrix_.Reshape(Window2D());
        return Status(0, Status::ComputationFailure, __LINE__, "DoubleMatrix2D", "");
    }
    matrix_.Reshape(Window2D(0, 0, columns, rows));
    return Status(__LINE__, "DoubleMatrix2D", "");
}

}  // namespace Velmor::Metrology::Analysis::Core
