#include "EquationSolver.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace Velmor::Metrology::Analysis::Core::Solver {
namespace {

// The one singularity rule. After equilibration every diagonal entry is 1 and,
// the matrix being symmetric positive semi-definite, no entry exceeds 1 in
// magnitude. Gaussian elimination with partial pivoting then carries an error
// in each pivot of at most about n * 2^(n-1) * eps (backward error bound,
// growth factor at most 2^(n-1)): for the 7 x 7 system of the first phase,
// 7 * 64 * 2.2e-16 = 1e-13. A pivot no larger cannot be told from zero, so the
// system has no unique solution at working precision. Smaller systems (the
// surface fits) are held to the same bound, which is stricter than theirs by
// at most a factor of 30; larger ones are never solved.
constexpr double NegligiblePivot = 1e-13;

// Systems up to this size keep their working copy on the stack.
constexpr int32_t SmallSystem = 8;

// The first connection phase solves one 7 x 7 system per region, and a map
// may have millions of regions: that size gets loops of fixed bounds, laid
// out flat by the compiler.
constexpr int32_t RegionSystem = 7;

// The rows of a working copy of any size but the fixed one are padded to
// this many doubles, so that eliminating a row is whole vectors alone.
constexpr int32_t RowAlignment = 4;

typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

// The doubles a working copy of an n x n system takes.
constexpr size_t WorkSize(int32_t n) {
    const size_t stride = (static_cast<size_t>(n) + RowAlignment - 1) / RowAlignment * RowAlignment;
    return static_cast<size_t>(n) * stride + 2 * static_cast<size_t>(n);
}

// The solver's one body. `Fixed` is the size when it is known at compile time,
// 0 when it is `size`; `work` holds WorkSize(n) doubles. Without a fixed
// size, a row is eliminated in vectors of `Vector` (the surface fits solve up
// to 65 unknowns, and spend nearly all their time there), each entry still
// multiplied and then subtracted, never fused, so that every vector width
// gives the bits of the plain loop. Returns 0 with the solution written, or
// the line of the check that failed.
template <int32_t Fixed, class Vector>
__attribute__((always_inline)) inline int32_t SolveIn(const DataWindow2D<double>& matrix, Array<double>& solution,
                                                      const Array<double>& rhs, int32_t size, double* work) {
    const int32_t n = Fixed > 0 ? Fixed : size;
    const int32_t stride = Fixed > 0 ? n : (n + RowAlignment - 1) / RowAlignment * RowAlignment;
    double* const a = work;
    double* const b = a + static_cast<size_t>(n) * stride;
    double* const scale = b + n;
    auto at = [&](int32_t r, int32_t c) -> double& { return a[static_cast<size_t>(r) * stride + c]; };

    // Equilibrate: D A D y = D b with D = diag(1 / sqrt(a_ii)), x = D y. This
    // puts every diagonal entry at 1, so sums of 1 and sums of dx^4 stand on
    // an equal footing and the pivot test below is scale-free.
#pragma GCC unroll 8
    for (int32_t i = 0; i < n; ++i) {
        const double d = matrix[i][i];
        if (!std::isfinite(d) || !(d > 0.0)) return __LINE__;
        scale[i] = 1.0 / std::sqrt(d);
    }
#pragma GCC unroll 8
    for (int32_t r = 0; r < n; ++r) {
        if (!std::isfinite(rhs[r])) return __LINE__;
        b[r] = rhs[r] * scale[r];
        const double* row = matrix[r];
#pragma GCC unroll 8
        for (int32_t c = 0; c < n; ++c) {
            const double v = row[c];
            if (!std::isfinite(v)) return __LINE__;
            at(r, c) = v * scale[r] * scale[c];
        }
        for (int32_t c = n; c < stride; ++c) at(r, c) = 0.0;
    }

    // Gaussian elimination with partial pivoting.
#pragma GCC unroll 8
    for (int32_t k = 0; k < n; ++k) {
        int32_t pivot = k;
#pragma GCC unroll 8
        for (int32_t r = k + 1; r < n; ++r)
            if (std::fabs(at(r, k)) > std::fabs(at(pivot, k))) pivot = r;
        if (!(std::fabs(at(pivot, k)) > NegligiblePivot)) return __LINE__;
        if (pivot != k) {
#pragma GCC unroll 8
            for (int32_t c = k; c < n; ++c) std::swap(at(k, c), at(pivot, c));
            std::swap(b[k], b[pivot]);
        }
#pragma GCC unroll 8
        for (int32_t r = k + 1; r < n; ++r) {
            const double f = at(r, k) / at(k, k);
            if (f == 0.0) continue;
            if constexpr (Fixed > 0) {
#pragma GCC unroll 8
                for (int32_t c = k; c < n; ++c) at(r, c) -= f * at(k, c);
            } else {
                // From the vector that holds column k to the padding: the
                // entries left of k in rows below k are never read again,
                // nor the padding, so only whole vectors are taken.
                constexpr int32_t lanes = sizeof(Vector) / sizeof(double);
                Vector scaled;
                for (int32_t l = 0; l < lanes; ++l) scaled[l] = f;
                double* const row = &at(r, 0);
                const double* const pivotRow = &at(k, 0);
                for (int32_t c = k / lanes * lanes; c < stride; c += lanes) {
                    Vector entries, pivots;
                    std::memcpy(&entries, row + c, sizeof entries);
                    std::memcpy(&pivots, pivotRow + c, sizeof pivots);
                    entries -= scaled * pivots;
                    std::memcpy(row + c, &entries, sizeof entries);
                }
            }
            b[r] -= f * b[k];
        }
    }
#pragma GCC unroll 8
    for (int32_t k = n - 1; k >= 0; --k) {
        double s = b[k];
#pragma GCC unroll 8
        for (int32_t c = k + 1; c < n; ++c) s -= at(k, c) * b[c];
        b[k] = s / at(k, k);
    }
#pragma GCC unroll 8
    for (int32_t i = 0; i < n; ++i) {
        const double x = b[i] * scale[i];
        if (!std::isfinite(x)) return __LINE__;
        b[i] = x;
    }
#pragma GCC unroll 8
    for (int32_t i = 0; i < n; ++i) solution[i] = b[i];
    return 0;
}

int32_t SolveRegionSystem(const DataWindow2D<double>& matrix, Array<double>& solution, const Array<double>& rhs,
                          double* work) {
    return SolveIn<RegionSystem, Pair>(matrix, solution, rhs, RegionSystem, work);
}

int32_t SolveAnySizePlain(const DataWindow2D<double>& matrix, Array<double>& solution, const Array<double>& rhs,
                          int32_t size, double* work) {
    return SolveIn<0, Pair>(matrix, solution, rhs, size, work);
}

#if defined(__x86_64__) || defined(__i386__)
// AVX2 alone, never FMA: a fused multiply-add rounds once where the plain
// path rounds twice.
__attribute__((target("avx2"))) int32_t SolveAnySizeAvx2(const DataWindow2D<double>& matrix, Array<double>& solution,
                                                        const Array<double>& rhs, int32_t size, double* work) {
    return SolveIn<0, Quad>(matrix, solution, rhs, size, work);
}
#endif

using SolveAnySize = int32_t (*)(const DataWindow2D<double>&, Array<double>&, const Array<double>&, int32_t, double*);

SolveAnySize SolveAnySizeForThisProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return SolveAnySizeAvx2;
#endif
    return SolveAnySizePlain;
}

}  // namespace

bool EquationSolver::Fail(int32_t code, int32_t line) {
    status_ = FailureAt(code, line, "EquationSolver");
    return false;
}

bool EquationSolver::Solve(const DataWindow2D<double>& matrix, Array<double>& solution,
                           const Array<double>& rhs) {
    status_ = SuccessAt(__LINE__, "EquationSolver");
    const int32_t n = matrix.Height;
    if (n <= 0 || matrix.Width < n || rhs.GetSize() < n || solution.GetSize() < n)
        return Fail(Status::ComputationFailure, __LINE__);

    double small[WorkSize(SmallSystem)];
    if (n == RegionSystem) {
        const int32_t failedAt = SolveRegionSystem(matrix, solution, rhs, small);
        return failedAt == 0 || Fail(Status::ComputationFailure, failedAt);
    }
    std::vector<double> large;
    double* work = small;
    if (n > SmallSystem) {
        try {
            large.resize(WorkSize(n));
        } catch (const std::bad_alloc&) {
            return Fail(Status::AllocationFailure, __LINE__);
        }
        work = large.data();
    }
    const int32_t failedAt = SolveAnySizeForThisProcessor()(matrix, solution, rhs, n, work);
    return failedAt == 0 || Fail(Status::ComputationFailure, failedAt);
}

}  // namespace Velmor::Metrology::Analysis::Core::Solver
