#include "EquationSolver.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace Velmor::Metrology::Analysis::Core::Solver {
namespace {

// A pivot this small against the scaled matrix, whose diagonal is 1, means
// the system has no unique solution at working precision.
constexpr double NegligiblePivot = 1e-13;

constexpr int32_t SmallSystem = 8;

// The first connection phase solves one 7 x 7 system per region, and a map
// may have millions of regions.
constexpr int32_t RegionSystem = 7;

// What Solve does below, operation for operation on the same operands, for
// a size known at compile time: the loops have fixed bounds and are laid out
// flat, and the working copy lives in arrays of its own. Returns 0 with the
// solution written, or the line of the check that failed.
template <int32_t N>
int32_t SolveFixedSize(const DataWindow2D<double>& matrix, Array<double>& solution, const Array<double>& rhs) {
    double a[N][N], b[N], scale[N];
#pragma GCC unroll 8
    for (int32_t i = 0; i < N; ++i) {
        const double d = matrix[i][i];
        if (!std::isfinite(d) || !(d > 0.0)) return __LINE__;
        scale[i] = 1.0 / std::sqrt(d);
    }
#pragma GCC unroll 8
    for (int32_t r = 0; r < N; ++r) {
        if (!std::isfinite(rhs[r])) return __LINE__;
        b[r] = rhs[r] * scale[r];
        const double* row = matrix[r];
#pragma GCC unroll 8
        for (int32_t c = 0; c < N; ++c) {
            const double v = row[c];
            if (!std::isfinite(v)) return __LINE__;
            a[r][c] = v * scale[r] * scale[c];
        }
    }

#pragma GCC unroll 8
    for (int32_t k = 0; k < N; ++k) {
        int32_t pivot = k;
#pragma GCC unroll 8
        for (int32_t r = k + 1; r < N; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[pivot][k])) pivot = r;
        if (!(std::fabs(a[pivot][k]) > NegligiblePivot)) return __LINE__;
        if (pivot != k) {
#pragma GCC unroll 8
            for (int32_t c = k; c < N; ++c) std::swap(a[k][c], a[pivot][c]);
            std::swap(b[k], b[pivot]);
        }
#pragma GCC unroll 8
        for (int32_t r = k + 1; r < N; ++r) {
            const double f = a[r][k] / a[k][k];
            if (f == 0.0) continue;
#pragma GCC unroll 8
            for (int32_t c = k; c < N; ++c) a[r][c] -= f * a[k][c];
            b[r] -= f * b[k];
        }
    }
#pragma GCC unroll 8
    for (int32_t k = N - 1; k >= 0; --k) {
        double s = b[k];
#pragma GCC unroll 8
        for (int32_t c = k + 1; c < N; ++c) s -= a[k][c] * b[c];
        b[k] = s / a[k][k];
    }
#pragma GCC unroll 8
    for (int32_t i = 0; i < N; ++i) {
        const double x = b[i] * scale[i];
        if (!std::isfinite(x)) return __LINE__;
        b[i] = x;
    }
#pragma GCC unroll 8
    for (int32_t i = 0; i < N; ++i) solution[i] = b[i];
    return 0;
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
    if (n == RegionSystem) {
        const int32_t failedAt = SolveFixedSize<RegionSystem>(matrix, solution, rhs);
        return failedAt == 0 || Fail(Status::ComputationFailure, failedAt);
    }

    // Other small systems work on the stack too.
    double small[SmallSystem * SmallSystem + 2 * SmallSystem];
    std::vector<double> large;
    double* a = small;
    if (n > SmallSystem) {
        try {
            large.resize(static_cast<size_t>(n) * n + 2 * static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return Fail(Status::AllocationFailure, __LINE__);
        }
        a = large.data();
    }
    double* const b = a + static_cast<size_t>(n) * n;
    double* const scale = b + n;
    auto at = [&](int32_t r, int32_t c) -> double& { return a[static_cast<size_t>(r) * n + c]; };

    // Equilibrate: D A D y = D b with D = diag(1 / sqrt(a_ii)), x = D y. This
    // puts every diagonal entry at 1, so sums of 1 and sums of dx^4 stand on
    // an equal footing and the pivot test below is scale-free.
    for (int32_t i = 0; i < n; ++i) {
        const double d = matrix[i][i];
        if (!std::isfinite(d) || !(d > 0.0)) return Fail(Status::ComputationFailure, __LINE__);
        scale[i] = 1.0 / std::sqrt(d);
    }
    for (int32_t r = 0; r < n; ++r) {
        if (!std::isfinite(rhs[r])) return Fail(Status::ComputationFailure, __LINE__);
        b[r] = rhs[r] * scale[r];
        for (int32_t c = 0; c < n; ++c) {
            const double v = matrix[r][c];
            if (!std::isfinite(v)) return Fail(Status::ComputationFailure, __LINE__);
            at(r, c) = v * scale[r] * scale[c];
        }
    }

    // Gaussian elimination with partial pivoting.
    for (int32_t k = 0; k < n; ++k) {
        int32_t pivot = k;
        for (int32_t r = k + 1; r < n; ++r)
            if (std::fabs(at(r, k)) > std::fabs(at(pivot, k))) pivot = r;
        if (!(std::fabs(at(pivot, k)) > NegligiblePivot)) return Fail(Status::ComputationFailure, __LINE__);
        if (pivot != k) {
            for (int32_t c = k; c < n; ++c) std::swap(at(k, c), at(pivot, c));
            std::swap(b[k], b[pivot]);
        }
        for (int32_t r = k + 1; r < n; ++r) {
            const double f = at(r, k) / at(k, k);
            if (f == 0.0) continue;
            for (int32_t c = k; c < n; ++c) at(r, c) -= f * at(k, c);
            b[r] -= f * b[k];
        }
    }
    for (int32_t k = n - 1; k >= 0; --k) {
        double s = b[k];
        for (int32_t c = k + 1; c < n; ++c) s -= at(k, c) * b[c];
        b[k] = s / at(k, k);
    }
    for (int32_t i = 0; i < n; ++i) {
        const double x = b[i] * scale[i];
        if (!std::isfinite(x)) return Fail(Status::ComputationFailure, __LINE__);
        b[i] = x;
    }
    for (int32_t i = 0; i < n; ++i) solution[i] = b[i];
    return true;
}

}  // namespace Velmor::Metrology::Analysis::Core::Solver
