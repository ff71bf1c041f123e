/*
 * Factors a matrix by Cholesky and solves against it by two triangular substitutions, all in
 * place. The constructor turns its copy of the matrix into L, and both solvers then only read that
 * copy, so one factor can serve many right-hand sides.
 */
#include "Refine/SymmetricFactor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Velmor::Metrology::Analysis::Refine {

SymmetricFactor::SymmetricFactor(const std::vector<double>& a, int32_t n) : n_(std::max(n, 0)), l_(a) {
    const size_t size = static_cast<size_t>(n_);
    if (l_.size() < size * size) return;
    double largest = 0.0;
    for (size_t j = 0; j < size; ++j) largest = std::max(largest, std::fabs(l_[j * size + j]));
    const double smallest = static_cast<double>(size) * DBL_EPSILON * largest;
    // Column by column: row j left of the diagonal is final by now, and the entries below use it.
    // For rows (4, 2) and (2, 5), L gets 2, then 1, then sqrt(5 - 1) = 2.
    for (size_t j = 0; j < size; ++j) {
        double* row = &l_[j * size];
        double pivot = row[j];
        for (size_t k = 0; k < j; ++k) pivot -= row[k] * row[k];
        // Negated so that a NaN pivot fails too; returning here leaves ok_ false and l_ half
        // overwritten.
        if (!(pivot > smallest) || !std::isfinite(pivot)) return;
        row[j] = std::sqrt(pivot);
        for (size_t i = j + 1; i < size; ++i) {
            double* below = &l_[i * size];
            double sum = below[j];
            for (size_t k = 0; k < j; ++k) sum -= below[k] * row[k];
            below[j] = sum / row[j];
        }
    }
    ok_ = true;
}

void SymmetricFactor::Solve(double* b) const {
    const size_t size = static_cast<size_t>(n_);
    // Forward through L: b[k] for k < i already holds the solved value. With the L above, (8, 12)
    // becomes (4, 4).
    for (size_t i = 0; i < size; ++i) {
        const double* row = &l_[i * size];
        double sum = b[i];
        for (size_t k = 0; k < i; ++k) sum -= row[k] * b[k];
        b[i] = sum / row[i];
    }
    // Backward through L', read as column i of L, since the upper half still holds entries of A;
    // (4, 4) becomes (1, 2).
    for (size_t i = size; i-- > 0;) {
        double sum = b[i];
        for (size_t k = i + 1; k < size; ++k) sum -= l_[k * size + i] * b[k];
        b[i] = sum / l_[i * size + i];
    }
}

void SymmetricFactor::SolveEach(double* b, size_t count) const {
    const size_t size = static_cast<size_t>(n_);
    size_t j = 0;
    // Each right-hand side sees the operations of Solve() in the same order, which keeps the
    // results identical.
    for (; j + 4 <= count; j += 4) {
        double* const b0 = b + j * size;
        double* const b1 = b0 + size;
        double* const b2 = b1 + size;
        double* const b3 = b2 + size;
        for (size_t i = 0; i < size; ++i) {
            const double* row = &l_[i * size];
            double s0 = b0[i], s1 = b1[i], s2 = b2[i], s3 = b3[i];
            for (size_t k = 0; k < i; ++k) {
                s0 -= row[k] * b0[k];
                s1 -= row[k] * b1[k];
                s2 -= row[k] * b2[k];
                s3 -= row[k] * b3[k];
            }
            b0[i] = s0 / row[i];
            b1[i] = s1 / row[i];
            b2[i] = s2 / row[i];
            b3[i] = s3 / row[i];
        }
        for (size_t i = size; i-- > 0;) {
            double s0 = b0[i], s1 = b1[i], s2 = b2[i], s3 = b3[i];
            for (size_t k = i + 1; k < size; ++k) {
                const double l = l_[k * size + i];
                s0 -= l * b0[k];
                s1 -= l * b1[k];
                s2 -= l * b2[k];
                s3 -= l * b3[k];
            }
            const double pivot = l_[i * size + i];
            b0[i] = s0 / pivot;
            b1[i] = s1 / pivot;
            b2[i] = s2 / pivot;
            b3[i] = s3 / pivot;
        }
    }
    // The last zero to three: a count of 10 leaves two.
    for (; j < count; ++j) Solve(b + j * size);
}

}  // namespace Velmor::Metrology::Analysis::Refine
