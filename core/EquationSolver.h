#pragma once
#include "Array.h"
#include "DataWindow2D.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core::Solver {

// Solves a symmetric linear system A x = b on a copy, so A and b come back
// unchanged. The system is scaled by the inverse square roots of its diagonal
// before elimination (the first connection phase mixes sums of 1 with sums of
// dx^4), then eliminated with partial pivoting. Reports failure instead of
// throwing.
class EquationSolver {
public:
    // A is the matrix's first n rows and columns, n = its height; solution and
    // rhs need at least n elements. False when the system is rank deficient
    // (a pivot negligible against the scaled matrix), when the shapes do not
    // fit, or when any input or result is not finite; solution is then left
    // as it was. The status says why: code 3 when a large system's working
    // copy could not be allocated, code 6 for every other failure.
    bool Solve(const DataWindow2D<double>& matrix, Array<double>& solution, const Array<double>& rhs);

    const Status& GetStatus() const { return status_; }

private:
    bool Fail(int32_t code, int32_t line);

    Status status_ = SuccessAt(__LINE__, "EquationSolver");
};

}  // namespace Velmor::Metrology::Analysis::Core::Solver
