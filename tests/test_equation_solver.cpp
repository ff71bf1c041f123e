#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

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

// A 7 x 7 system, the size of the first connection phase's, is solved on
// pairs of doubles. Bordered by unknowns of their own (a larger system with
// a lone 1 on each new diagonal and 0 on the right), it goes the general
// way, whose eliminations run in whole vectors from wherever the 7 x 7
// block starts: those unknowns are never pivots and never move a cell, so
// both ways must give the same bits, and the same verdict, whatever the
// system. Borders after the block and before it, of sizes that leave every
// offset within a vector.
TEST(EquationSolver, SevenBySevenGivesTheBitsOfTheGeneralSolve) {
    struct Layout {
        int32_t size, offset;
    };
    for (const Layout layout : {Layout{8, 0}, Layout{9, 1}, Layout{10, 3}, Layout{13, 6}, Layout{66, 0}, Layout{66, 57}}) {
        const int32_t size = layout.size, offset = layout.offset;
        std::mt19937_64 random(20261224);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::uniform_int_distribution<int32_t> place(-2000, 2000);
        DataMatrix2D<double> m(7, 7), bordered(size, size);
        Array<double> rhs(7, 7), borderedRhs(size, size), x(7, 7), borderedX(size, size);
        Solver::EquationSolver solver;
        int32_t solved = 0, refused = 0;
        for (int32_t trial = 0; trial < 3000; ++trial) {
            const int32_t kind = trial % 4;
            if (kind == 0) {
                // A normal matrix over a few scattered squares, as the first
                // phase builds; few enough pixels now and then to be singular.
                FillNormalMatrix(m, place(random), place(random), 1 + trial % 5, trial % 3 == 0);
            } else if (kind == 1) {
                // Small integers on a unit diagonal, which scaling keeps as they
                // are: the pivot search meets ties, where the first row wins.
                std::uniform_int_distribution<int32_t> small(-3, 3);
                for (int32_t r = 0; r < 7; ++r)
                    for (int32_t c = 0; c <= r; ++c) m[r][c] = m[c][r] = r == c ? 1.0 : small(random);
            } else {
                // Symmetric, with diagonals small against the rest: the pivot
                // search reorders the rows at every step.
                for (int32_t r = 0; r < 7; ++r)
                    for (int32_t c = 0; c <= r; ++c)
                        m[r][c] = m[c][r] = r == c ? 0.05 + std::fabs(unit(random)) : unit(random);
                // A repeated row and an input that is not finite are refused;
                // right-hand sides near the top of the range may overflow on the
                // way.
                if (kind == 2 && trial % 3 == 0) std::copy(m[1], m[1] + 7, m[4]);
                if (kind == 3 && trial % 5 == 0) m[trial % 7][(trial / 7) % 7] = trial % 2 ? INFINITY : NAN;
            }
            for (int32_t r = 0; r < 7; ++r) rhs[r] = kind == 2 && trial % 7 == 0 ? 1e300 : 1e3 * unit(random);
            const auto inBlock = [offset](int32_t i) { return i >= offset && i < offset + 7; };
            for (int32_t r = 0; r < size; ++r) {
                for (int32_t c = 0; c < size; ++c)
                    bordered[r][c] = inBlock(r) && inBlock(c) ? m[r - offset][c - offset] : r == c ? 1.0 : 0.0;
                borderedRhs[r] = inBlock(r) ? rhs[r - offset] : 0.0;
            }
            for (int32_t i = 0; i < 7; ++i) x[i] = borderedX[i + offset] = -5.0;

            const bool seven = solver.Solve(m, x, rhs);
            const bool general = solver.Solve(bordered, borderedX, borderedRhs);
            ASSERT_EQ(seven, general) << size << " from " << offset << ": system " << trial;
            for (int32_t i = 0; i < 7; ++i)
                ASSERT_EQ(std::memcmp(&x[i], &borderedX[i + offset], sizeof(double)), 0)
                    << size << " from " << offset << ": system " << trial << ", unknown " << i;
            ++(seven ? solved : refused);
        }
        // Both verdicts are common, so both ways were compared on each.
        EXPECT_GT(solved, 1000);
        EXPECT_GT(refused, 100);
    }
}
