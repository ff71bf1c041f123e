#include <gtest/gtest.h>

#include <cmath>

#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"

using namespace Velmor::Metrology::Analysis::Core;

namespace {

// The normal matrix of a quadratic surface plus one region offset, taken over
// a square far from the origin: entries span many orders of magnitude, as
// the first connection phase's do.
void FillNormalMatrix(DataMatrix2D<double>& m, int32_t x0, int32_t y0, int32_t size, bool regionIsAll) {
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t c = 0; c < 7; ++c) m[r][c] = 0.0;
    for (int32_t y = y0; y < y0 + size; ++y)
        for (int32_t x = x0; x < x0 + size; ++x) {
            const double t[7] = {1, double(x), double(y), double(x) * y, double(x) * x, double(y) * y,
                                 regionIsAll || x < x0 + size / 2 ? 1.0 : 0.0};
            for (int32_t r = 0; r < 7; ++r)
                for (int32_t c = 0; c < 7; ++c) m[r][c] += t[r] * t[c];
        }
}

}  // namespace

TEST(EquationSolver, IllConditionedSymmetricSystemIsSolvedAndInputsKept) {
    DataMatrix2D<double> m(7, 7);
    FillNormalMatrix(m, 400, -300, 60, false);
    const double truth[7] = {3.0, -2.0, 0.5, 1e-3, -2e-3, 4e-3, 7.0};
    Array<double> rhs(7, 7), x(7, 7);
    for (int32_t r = 0; r < 7; ++r) {
        double s = 0;
        for (int32_t c = 0; c < 7; ++c) s += m[r][c] * truth[c];
        rhs[r] = s;
    }
    DataMatrix2D<double> before(m);
    Solver::EquationSolver solver;
    ASSERT_TRUE(solver.Solve(m, x, rhs));
    EXPECT_NEAR(x[6], 7.0, 1e-6);
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t c = 0; c < 7; ++c) EXPECT_EQ(m[r][c], before[r][c]);
}

TEST(EquationSolver, ReportsFailureInsteadOfAnswering) {
    Solver::EquationSolver solver;
    Array<double> rhs(7, 7), x(7, 7);
    for (int32_t i = 0; i < 7; ++i) { rhs[i] = 1.0; x[i] = -5.0; }

    DataMatrix2D<double> singular(7, 7);
    FillNormalMatrix(singular, 0, 0, 20, true);  // offset column equals the constant column
    EXPECT_FALSE(solver.Solve(singular, x, rhs));
    EXPECT_EQ(x[6], -5.0) << "the solution is left alone on failure";

    DataMatrix2D<double> notFinite(7, 7);
    FillNormalMatrix(notFinite, 0, 0, 20, false);
    notFinite[2][3] = NAN;
    EXPECT_FALSE(solver.Solve(notFinite, x, rhs));

    DataMatrix2D<double> zeros(7, 7);
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t c = 0; c < 7; ++c) zeros[r][c] = 0.0;
    EXPECT_FALSE(solver.Solve(zeros, x, rhs));
}
