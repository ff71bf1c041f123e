#pragma once
// A symmetric positive definite system factored once, A = L L', and solved
// for as many right-hand sides as needed at O(n^2) each. Reports failure
// instead of throwing when A is not positive definite in double precision.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmor::Metrology::Analysis::Refine {

class SymmetricFactor {
public:
    // Factors the n x n matrix `a` (row by row, both halves; only the lower
    // half is read). Ok() is false when a pivot is lost to rounding: below
    // n * DBL_EPSILON times the largest diagonal entry, the size of the
    // rounding error that eliminating n columns leaves in it, or not finite.
    SymmetricFactor(const std::vector<double>& a, int32_t n);

    bool Ok() const { return ok_; }

    // Overwrites the n values of `b` with A^-1 b; only when Ok().
    void Solve(double* b) const;
    // Solve() on `count` right-hand sides of n values each, one after
    // another from `b`, to the same bits; several at once, so that their
    // sums are in flight together.
    void SolveEach(double* b, size_t count) const;

private:
    int32_t n_;
    std::vector<double> l_;  // row by row, lower half
    bool ok_ = false;
};

}  // namespace Velmor::Metrology::Analysis::Refine
