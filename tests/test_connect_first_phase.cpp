/*
 * Checks how one region's least-squares sums are built and how the phase on top of them shifts
 * regions by whole steps. The accumulation tests paint a map from a small cell function, sum one
 * region into a zeroed system and compare it with an independent result: 128-bit integer sums, a
 * reference run walk, or the same pixels given in another type. The connection tests cut one
 * quadratic surface into four regions, raise each by a known number of steps, and compare the
 * cells after the phase with a copy taken before it. Refused calls are checked both for their
 * status code and for what they leave untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "testkit/MomentWalk.h"

using namespace Velmor::Metrology::Analysis;
using Connect::CentrePoint;
using Core::Array;
using Core::DataMatrix2D;
using Core::RegionIdMatrix2D;
using Core::RegionInfo;
using Core::RegionInfoArray;
using Core::Status;
using Core::Window2D;

namespace {

// 64 bits are not enough: near column and row 32700 a single dx^2 dy^2 is about 1.14e18, and the
// more than 20 pixels of that case add up past the int64 limit of about 9.2e18.
__extension__ typedef __int128 Exact;

constexpr int32_t N = Connect::ConnectionSystemSize;
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A phase window anywhere in pixel coordinates, with its ids; every pixel no
// data and no region at first. DataMatrix2D starts at (0, 0), so the cells
// live in a vector and the window views them.
struct PlacedMap {
    // Must stay declared before the window: members are initialised in this order, and the window
    // takes the vector's data pointer.
    std::vector<double> cells;
    Core::DataWindow2D<double> window;
    RegionIdMatrix2D ids;

    explicit PlacedMap(const Window2D& geometry)
        : cells(static_cast<size_t>(geometry.CellCount), DBL_MAX),
          window(geometry, cells.data(), geometry.Width),
          ids(geometry) {}

    // Column and row are pixel coordinates of the geometry, not offsets from its first cell, so a
    // map may start at (-40, -30).
    void Set(int32_t column, int32_t row, double value, int32_t id) {
        window.At(column, row) = value;
        ids.GetInternalWin().At(column, row) = id;
    }
    double Get(int32_t column, int32_t row) const { return window.At(column, row); }
};

// The accumulation adds to the cells it is given, so each system has to start from zeros.
DataMatrix2D<double> ZeroSystem() {
    DataMatrix2D<double> normal(N, N);
    for (int32_t r = 0; r < N; ++r)
        for (int32_t c = 0; c < N; ++c) normal[r][c] = 0.0;
    return normal;
}

// The system of one region summed pixel by pixel in 128-bit integers; the
// pixel values of these tests are whole numbers, so every sum is exact.
struct ExactSums {
    Exact normal[N][N] = {};
    Exact rhs[N] = {};
};

// Deliberately plain: it visits every pixel of the region's window and multiplies every pair of
// terms, sharing no run sums or tables with the code under test.
ExactSums BruteForce(const PlacedMap& map, const RegionInfo& region, const CentrePoint& centre) {
    ExactSums sums;
    const Window2D& w = region.Window;
    for (int32_t r = w.FirstRow; r < w.EndRow; ++r)
        for (int32_t c = w.FirstColumn; c < w.EndColumn; ++c) {
            const double z = map.Get(c, r);
            // Written as a negation so that NaN is skipped as well: every comparison with NaN is
            // false.
            if (!(z < DBL_MAX) || map.ids.GetInternalWin().At(c, r) != region.Id) continue;
            const int64_t dx = int64_t{c} - centre.Column, dy = int64_t{r} - centre.Row;
            // Terms 0 to 5 are the quadratic surface shared by all regions, term 6 the region's
            // own constant. A pixel at dx = 2, dy = 1 gives 1, 2, 1, 2, 4, 1, 1. The offsets are
            // taken in 64 bits, so the products cannot overflow for these maps.
            const int64_t term[N] = {1, dx, dy, dx * dy, dx * dx, dy * dy, 1};
            for (int32_t j = 0; j < N; ++j) {
                for (int32_t k = 0; k < N; ++k) sums.normal[j][k] += Exact{term[j]} * term[k];
                sums.rhs[j] += Exact{term[j]} * static_cast<int64_t>(z);
            }
        }
    return sums;
}

// Equal to the exact integer wherever a double holds it; beyond 2^53 the
// double sums may round, so only there a relative tolerance.
void ExpectSum(double actual, Exact exact, const char* what, int32_t j, int32_t k) {
    const double expected = static_cast<double>(exact);
    if (std::fabs(expected) < 9007199254740992.0)
        EXPECT_EQ(actual, expected) << what << " (" << j << ", " << k << ")";
    else
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-14) << what << " (" << j << ", " << k << ")";
}

// Compares every cell, not just one triangle, so the accumulation has to fill both halves of the
// symmetric matrix.
void ExpectSystem(const DataMatrix2D<double>& normal, const Array<double>& rhs, const ExactSums& sums) {
    for (int32_t j = 0; j < N; ++j) {
        for (int32_t k = 0; k < N; ++k) ExpectSum(normal[j][k], sums.normal[j][k], "cell", j, k);
        ExpectSum(rhs[j], sums.rhs[j], "rhs", j, 0);
    }
}

// What a test cell holds: 0 nothing, 1 the region (id 1), 2 another region
// (id 2) with data, 3 the region's id without data, 4 the region's id on NaN.
using CellKind = int (*)(int32_t column, int32_t row);

// The geometry is that of the whole map; the region's own window comes from the cells of kind 1.
// The centre may lie outside the geometry, which gives all offsets one sign.
struct MomentCase {
    const char* name;
    Window2D geometry;
    CentrePoint centre;
    CellKind kind;
};

// Small whole numbers that vary from pixel to pixel. At column 5, row 2 the sum is 61, the
// remainder 15 and the value 4. The remainder takes the sign of the sum, so negative coordinates
// give values from -33 to -11: (-40, -30) gives -670, remainder -3, value -14.
double ValueAt(int32_t column, int32_t row) {
    return static_cast<double>((int64_t{column} * 7 + int64_t{row} * 13) % 23 - 11);
}

// Returns the tight box around the cells of kind 1; cells of the other kinds do not widen it,
// though they may lie inside. At least one cell must be of kind 1, or the limits keep their
// starting extremes and the width overflows.
RegionInfo PaintRegion(PlacedMap& map, const MomentCase& test) {
    const Window2D& g = test.geometry;
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (int32_t r = g.FirstRow; r < g.EndRow; ++r)
        for (int32_t c = g.FirstColumn; c < g.EndColumn; ++c) {
            switch (test.kind(c, r)) {
                case 1:
                    map.Set(c, r, ValueAt(c, r), 1);
                    left = std::min(left, c), right = std::max(right, c);
                    top = std::min(top, r), bottom = std::max(bottom, r);
                    break;
                // The added 100 moves these values well away from the region's own, so a pixel
                // taken in by mistake shows up in the right-hand side too.
                case 2: map.Set(c, r, ValueAt(c, r) + 100.0, 2); break;
                case 3: map.Set(c, r, DBL_MAX, 1); break;
                case 4: map.Set(c, r, NaN, 1); break;
                default: break;
            }
        }
    return RegionInfo(1, Window2D(left, top, right - left + 1, bottom - top + 1));
}

}  // namespace

TEST(AccumulateRegionMoments, MatchesPixelByPixelSums) {
    const MomentCase cases[] = {
        {"worked example: one row, dy = 1, dx -2..2", Window2D(0, 0, 5, 2), {2, 0},
         [](int32_t, int32_t r) { return r == 1 ? 1 : 0; }},
        {"runs split by no data, NaN and another region, touching both ends", Window2D(0, 0, 12, 6), {5, 2},
         [](int32_t c, int32_t r) {
             if (c == 4 && r % 2 == 0) return 3;
             if (c == 7 && r == 1) return 4;
             if (c == 8 && r > 2) return 2;
             return (c + r) % 11 == 10 ? 0 : 1;
         }},
        {"offset window, centre outside: every dx and dy positive", Window2D(100, 50, 9, 7), {90, 40},
         [](int32_t c, int32_t r) { return (c * r) % 5 == 0 ? 0 : 1; }},
        {"offset window, centre outside: every dx and dy negative", Window2D(-40, -30, 8, 6), {10, 12},
         [](int32_t c, int32_t) { return c == -36 ? 2 : 1; }},
        {"one run from dx -1500 to 1500", Window2D(0, 0, 3001, 2), {1500, 0},
         [](int32_t, int32_t r) { return r == 1 ? 1 : 0; }},
        {"2000 pixels out, past the 32-bit table", Window2D(2000, -2110, 12, 9), {0, 0},
         [](int32_t c, int32_t r) { return c == 2005 && r < -2105 ? 3 : 1; }},
        {"2000 pixels out on the left: runs of negative dx past the table", Window2D(-2012, 3, 12, 5), {0, 0},
         [](int32_t c, int32_t r) { return c == -2006 && r > 4 ? 0 : 1; }},
        {"the far corner of a 16-bit map", Window2D(32700, 32700, 6, 5), {0, 0},
         [](int32_t c, int32_t r) { return (c + r) % 4 == 0 ? 0 : 1; }},
    };
    for (const MomentCase& test : cases) {
        SCOPED_TRACE(test.name);
        PlacedMap map(test.geometry);
        const RegionInfo region = PaintRegion(map, test);
        DataMatrix2D<double> normal = ZeroSystem();
        Array<double> rhs(N, N);
        // Starts empty: the call itself brings the table to the size it needs.
        Array<int32_t> squares;
        const Status status =
            Connect::AccumulateRegionMoments(map.window, map.ids, region, normal, rhs, test.centre, squares);
        ASSERT_EQ(status.GetCode(), 0);
        ExpectSystem(normal, rhs, BruteForce(map, region, test.centre));
    }
}

// The figure 1476 comes from the sum of dx^2 over one run. From -1476 to 1476 it is 2145897852,
// just under the 32-bit limit of 2147483647; one pixel more on each side gives 2150260910, which
// is over it.
TEST(AccumulateRegionMoments, AddsItsDoubleSumsInTheOrderOfTheRunWalk) {
    // Values with full mantissas, so that every double sum rounds and only the
    // same additions in the same order give the same bits. The last cases
    // reach 1476 from the centre, where the 32-bit run sums are at their limit.
    const MomentCase cases[] = {
        {"split runs around the centre", Window2D(0, 0, 23, 17), {11, 8},
         [](int32_t c, int32_t r) { return (c * 3 + r * 5) % 7 == 0 ? 0 : (c == 14 && r > 4 ? 2 : 1); }},
        {"centre outside, every offset negative", Window2D(-60, -50, 19, 11), {0, 0},
         [](int32_t c, int32_t r) { return (c + r) % 6 == 0 ? 3 : 1; }},
        {"columns from -1476 to 1476", Window2D(0, 0, 2953, 4), {1476, 1},
         [](int32_t c, int32_t r) { return (c + 2 * r) % 97 == 0 ? 0 : 1; }},
        {"rows 1476 out", Window2D(0, 1470, 40, 7), {20, 0},
         [](int32_t c, int32_t r) { return (c * r) % 13 == 0 ? 0 : 1; }},
    };
    for (const MomentCase& test : cases) {
        SCOPED_TRACE(test.name);
        PlacedMap map(test.geometry);
        const RegionInfo region = PaintRegion(map, test);
        // A fixed seed gives the same values on every run. It must not be zero, since the shifts
        // and exclusive-ors below would then yield zero for ever.
        uint64_t state = 88172645463325252ull;
        for (double& z : map.cells) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            // The upper 53 bits scaled by 2^-53 give a number from 0 up to but not including 1,
            // which becomes a value from -10000 to 10000. Cells holding DBL_MAX or NaN fail the
            // test and stay as painted, so the pattern of runs survives.
            if (z < DBL_MAX) z = (static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5) * 2e4;
        }
        DataMatrix2D<double> normal = ZeroSystem(), expected = ZeroSystem();
        Array<double> rhs(N, N), expectedRhs(N, N);
        Array<int32_t> squares;
        ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, region, normal, rhs, test.centre, squares)
                      .GetCode(),
                  0);
        std::vector<int32_t> table;
        tsq::testkit::WriteSystem(tsq::testkit::WalkMoments(map.window, map.ids, region, test.centre, table),
                                  expected, expectedRhs);
        // No tolerance here: a change in the order or grouping of the additions is meant to fail
        // this test even where the result is equally accurate.
        for (int32_t j = 0; j < N; ++j) {
            for (int32_t k = 0; k < N; ++k) EXPECT_EQ(normal[j][k], expected[j][k]) << "cell " << j << ", " << k;
            EXPECT_EQ(rhs[j], expectedRhs[j]) << "element " << j;
        }
    }
}

// The host's codes give the sums of the doubles they are taken in as, bit
// for bit: whole values of every size, runs split every way, every kind of
// no-data code, widths that leave a tail after the blocks of four pixels, and
// a run so long, of values so large, that its partial sums pass 2^53, where
// the doubles round.
TEST(AccumulateRegionMoments, CodesGiveTheBitsOfTheirDoubles) {
    struct CodeCase {
        const char* name;
        Window2D geometry;
        CentrePoint centre;
        CellKind kind;
        int32_t least, most;  // the range of the measured codes
    };
    // In the run of 2953 pixels dx^2 sums to about 2.1e9 and every value is near -2.1e9, so the
    // dx^2 element of the right-hand side reaches about -4.6e18, far beyond 2^53, which is about
    // 9.0e15. Widths 23 and 2953 leave 3 and 1 columns after the blocks of four.
    const CodeCase cases[] = {
        {"split runs around the centre, a tail of three columns", Window2D(0, 0, 23, 17), {11, 8},
         [](int32_t c, int32_t r) { return (c * 3 + r * 5) % 7 == 0 ? 3 : (c == 14 && r > 4 ? 2 : 1); }, INT32_MIN,
         0x7FFFFFF7},
        {"one run of 2953 pixels near -2^31", Window2D(0, 0, 2953, 3), {1476, 0},
         [](int32_t, int32_t r) { return r == 1 ? 1 : 0; }, INT32_MIN, INT32_MIN + 999},
        {"past the 32-bit table, the centre outside", Window2D(1500, -1600, 70, 9), {0, 0},
         [](int32_t c, int32_t r) { return (c + r) % 9 == 0 ? 2 : ((c * r) % 5 == 0 ? 3 : 1); }, -5000000, 5000000},
        {"64 columns, a row of them all the region's", Window2D(-10, 0, 64, 4), {20, 1},
         [](int32_t c, int32_t r) { return r == 1 ? 1 : (c % 3 == 0 ? 1 : (c % 3 == 1 ? 2 : 3)); }, -9000, 9000},
        // A region of one pixel takes a path of its own.
        {"one pixel at -2^31, up and left of the centre", Window2D(3, 5, 1, 1), {10, 9},
         [](int32_t, int32_t) { return 1; }, INT32_MIN, INT32_MIN},
        {"one pixel past the 32-bit table, the largest code", Window2D(1600, -1500, 1, 1), {0, 0},
         [](int32_t, int32_t) { return 1; }, 0x7FFFFFF7, 0x7FFFFFF7},
        {"one pixel between another region's, right of the centre", Window2D(0, 0, 5, 5), {1, 3},
         [](int32_t c, int32_t r) { return c == 2 && r == 2 ? 1 : 2; }, -70000, 70000},
    };
    for (const CodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Window2D& g = test.geometry;
        // Both maps start without data, the codes as 0x7FFFFFF8 and the doubles as DBL_MAX, so
        // cells of kind 0 need no further work.
        std::vector<int32_t> codes(static_cast<size_t>(g.CellCount), 0x7FFFFFF8);
        std::vector<double> values(codes.size(), DBL_MAX);
        const Core::DataWindow2D<int32_t> codeWindow(g, codes.data(), g.Width);
        const Core::DataWindow2D<double> window(g, values.data(), g.Width);
        RegionIdMatrix2D ids(g);
        uint64_t state = 88172645463325252ull;
        // Taken in 64 bits because the widest range, INT32_MIN to 0x7FFFFFF7, holds 4294967288
        // codes, more than a 32-bit difference can express.
        const uint64_t span = static_cast<uint64_t>(int64_t{test.most} - test.least) + 1;
        // Several codes stand for no data, not only the one the map is filled with; a reader that
        // tested for a single value would take the others as huge heights.
        const int32_t otherCodes[] = {0x7FFFFFF8, 0x7FFFFFFF, 0x7FFFFFFA};
        int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
        for (int32_t r = g.FirstRow; r < g.EndRow; ++r)
            for (int32_t c = g.FirstColumn; c < g.EndColumn; ++c) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                const int kind = test.kind(c, r);
                // The generator has already advanced, so the number a cell receives depends on its
                // position alone and not on the kinds of the cells before it.
                if (kind == 0) continue;
                const size_t at = static_cast<size_t>(int64_t{r - g.FirstRow} * g.Width + (c - g.FirstColumn));
                const auto measured = static_cast<int32_t>(test.least + static_cast<int64_t>(state % span));
                codes[at] = kind == 3 ? otherCodes[state % 3] : measured;
                // Every 32-bit integer is exact as a double, so the two maps hold the same numbers
                // and any difference in the sums comes from the summing.
                values[at] = kind == 3 ? DBL_MAX : static_cast<double>(measured);
                ids.GetInternalWin().At(c, r) = kind == 2 ? 2 : 1;
                // Pixels of other kinds get their codes and ids but do not stretch the region's
                // window.
                if (kind != 1) continue;
                left = std::min(left, c), right = std::max(right, c);
                top = std::min(top, r), bottom = std::max(bottom, r);
            }
        const RegionInfo region(1, Window2D(left, top, right - left + 1, bottom - top + 1));
        DataMatrix2D<double> fromCodes = ZeroSystem(), fromDoubles = ZeroSystem();
        Array<double> codesRhs(N, N), doublesRhs(N, N);
        Array<int32_t> squares;
        ASSERT_EQ(Connect::AccumulateRegionMoments(codeWindow, ids, region, fromCodes, codesRhs, test.centre, squares)
                      .GetCode(),
                  0);
        ASSERT_EQ(
            Connect::AccumulateRegionMoments(window, ids, region, fromDoubles, doublesRhs, test.centre, squares)
                .GetCode(),
            0);
        for (int32_t j = 0; j < N; ++j) {
            for (int32_t k = 0; k < N; ++k) EXPECT_EQ(fromCodes[j][k], fromDoubles[j][k]) << "cell " << j << ", " << k;
            EXPECT_EQ(codesRhs[j], doublesRhs[j]) << "element " << j;
        }
    }
}

TEST(AccumulateRegionMoments, WorkedExampleGivesItsFigures) {
    PlacedMap map(Window2D(0, 0, 5, 2));
    for (int32_t c = 0; c < 5; ++c) map.Set(c, 1, c + 1.0, 1);
    DataMatrix2D<double> normal = ZeroSystem();
    Array<double> rhs(N, N);
    Array<int32_t> squares;
    ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, RegionInfo(1, Window2D(0, 1, 5, 1)), normal,
                                               rhs, CentrePoint{2, 0}, squares)
                  .GetCode(),
              0);
    // With dx from -2 to 2 and dy = 1, row 6 holds the plain sums of the terms: 5 pixels, dx 0, dy
    // 5, dx dy 0, dx^2 4 + 1 + 0 + 1 + 4 = 10, dy^2 5, and 5 again.
    const double row6[N] = {5, 0, 5, 0, 10, 5, 5};
    // The same terms weighted by the values 1 to 5: the values sum to 15, dx z is -2 - 2 + 0 + 4 +
    // 10 = 10, and dx^2 z is 4 + 2 + 0 + 4 + 20 = 30.
    const double elements[N] = {15, 10, 15, 10, 30, 15, 15};
    for (int32_t k = 0; k < N; ++k) {
        EXPECT_EQ(normal[6][k], row6[k]) << k;
        EXPECT_EQ(normal[k][6], row6[k]) << k;
        EXPECT_EQ(rhs[k], elements[k]) << k;
    }
    EXPECT_EQ(normal[4][4], 34.0);  // sum of dx^4
    EXPECT_EQ(normal[3][3], 10.0);  // sum of dx^2 dy^2
    // Entry k is the sum of the squares from 0 to k: 0, 1, 1 + 4. The farthest column lies 2 from
    // the centre, hence three entries.
    const int32_t table[] = {0, 1, 5};
    ASSERT_EQ(squares.GetSize(), 3);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(squares[k], table[k]);
}

// Rows and columns 0 to 5 gather the sums of every region added so far, while row, column and
// element 6 hold only the region of the latest call.
TEST(AccumulateRegionMoments, SecondRegionAddsToTheBlockAndOwnsRowSix) {
    PlacedMap map(Window2D(0, 0, 8, 6));
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 8; ++c) map.Set(c, r, ValueAt(c, r), c < 4 ? 1 : 2);
    const RegionInfo a(1, Window2D(0, 0, 4, 6)), b(2, Window2D(4, 0, 4, 6));
    const CentrePoint centre{3, 2};
    DataMatrix2D<double> normal = ZeroSystem();
    Array<double> rhs(N, N);
    Array<int32_t> squares(40, 40);  // larger than needed: shrinks to this call's size
    ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, a, normal, rhs, centre, squares).GetCode(), 0);
    ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, b, normal, rhs, centre, squares).GetCode(), 0);
    EXPECT_EQ(squares.GetSize(), 5) << "farthest column lies 4 from the centre";

    // Starts from the second region's sums and adds the first region's to the 6 x 6 block alone,
    // so row and column 6 stay the second region's.
    ExactSums expected = BruteForce(map, b, centre);
    const ExactSums first = BruteForce(map, a, centre);
    for (int32_t j = 0; j < 6; ++j) {
        for (int32_t k = 0; k < 6; ++k) expected.normal[j][k] += first.normal[j][k];
        expected.rhs[j] += first.rhs[j];
    }
    ExpectSystem(normal, rhs, expected);
}

TEST(AccumulateRegionMoments, RegionWithoutPixelsClearsItsTermAndAddsNothing) {
    PlacedMap map(Window2D(0, 0, 6, 6));
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 6; ++c) map.Set(c, r, ValueAt(c, r), 2);
    map.Set(1, 4, 5.0, 2);      // another region's pixel
    map.Set(2, 4, DBL_MAX, 1);  // the region's id without data
    DataMatrix2D<double> normal = ZeroSystem();
    Array<double> rhs(N, N);
    Array<int32_t> squares;
    ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, RegionInfo(2, Window2D(0, 0, 6, 3)), normal,
                                               rhs, CentrePoint{2, 2}, squares)
                  .GetCode(),
              0);
    // Kept to show that the call for the empty region leaves the shared block and its six elements
    // exactly as the first region set them.
    const DataMatrix2D<double> block(normal);
    std::vector<double> elements(rhs.Data(), rhs.Data() + N);

    ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, RegionInfo(1, Window2D(0, 3, 6, 3)), normal,
                                               rhs, CentrePoint{2, 2}, squares)
                  .GetCode(),
              0);
    for (int32_t j = 0; j < N; ++j) {
        for (int32_t k = 0; k < N; ++k)
            EXPECT_EQ(normal[j][k], j == 6 || k == 6 ? 0.0 : block[j][k]) << j << ", " << k;
        EXPECT_EQ(rhs[j], j == 6 ? 0.0 : elements[j]) << j;
    }

    // The centre pixel alone needs the one entry t[0].
    ASSERT_EQ(Connect::AccumulateRegionMoments(map.window, map.ids, RegionInfo(1, Window2D(2, 2, 1, 1)), normal,
                                               rhs, CentrePoint{2, 2}, squares)
                  .GetCode(),
              0);
    // The pixel at (2, 2) carries id 2, so this call for region 1 sums nothing; the table's size
    // follows from the window and the centre, not from the pixels found.
    ASSERT_EQ(squares.GetSize(), 1);
    EXPECT_EQ(squares[0], 0);
}

TEST(AccumulateRegionMoments, RegionFarBeyondAnyMapIsRefused) {
    PlacedMap map(Window2D(0, 0, 4, 4));
    DataMatrix2D<double> normal = ZeroSystem();
    // A mark that must be gone after the refused call.
    normal[6][6] = 1.0;
    Array<double> rhs(N, N);
    Array<int32_t> squares;
    const Status status = Connect::AccumulateRegionMoments(
        map.window, map.ids, RegionInfo(1, Window2D(3000000, 0, 2, 2)), normal, rhs, CentrePoint{0, 0}, squares);
    EXPECT_EQ(status.GetCode(), 6);
    EXPECT_EQ(normal[6][6], 0.0) << "the region's term is cleared before anything else";

    // The bound is 2^20 pixels from the centre, inclusive: the closed form
    // of the sums of squares stays inside 64 bits up to it.
    PlacedMap far(Window2D(1048575, 0, 3, 1));
    // Three pixels hold both windows below: columns 1048575 and 1048576 end exactly on the bound
    // of 2^20 = 1048576, columns 1048576 and 1048577 go one past it.
    for (int32_t c = 1048575; c <= 1048577; ++c) far.Set(c, 0, 1.0, 1);
    const struct {
        int32_t first, code;
    } bounds[] = {{1048575, 0}, {1048576, 6}};
    for (const auto& b : bounds) {
        DataMatrix2D<double> sums = ZeroSystem();
        const Status bounded = Connect::AccumulateRegionMoments(
            far.window, far.ids, RegionInfo(1, Window2D(b.first, 0, 2, 1)), sums, rhs, CentrePoint{0, 0}, squares);
        EXPECT_EQ(bounded.GetCode(), b.code) << "region from column " << b.first;
        // The first cell counts pixels: 2 for the accepted window, and still 0 after the refusal,
        // which adds nothing to the system.
        EXPECT_EQ(sums[0][0], b.code == 0 ? 2.0 : 0.0) << "region from column " << b.first;
    }
}

TEST(RoundHalfAwayFromZero, RoundsHalvesOutward) {
    const struct {
        double in, out;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {1.49, 1}, {-0.5, -1}, {0.49, 0}, {-0.49, 0}, {0.0, 0}, {3.0, 3}, {-1.5, -2},
                 {7.51, 8}};
    // A result of -0.0 for -0.49 would pass too, since the comparison treats both zeros as equal.
    for (const auto& c : cases) EXPECT_EQ(Connect::RoundHalfAwayFromZero(c.in), c.out) << c.in;
}

namespace {

constexpr double Step = 50.0;

// A 40 x 24 map of one quadratic surface cut into regions by a gap column at
// 19, a gap row at 12 on the right and a gap row at 19 on the left:
//
//   +-----------------+ +--------------------+
//   | 0 left          | | 1 upper right      |
//   |                 | +--------------------+
//   +-----------------+ +--------------------+
//   +-----------------+ | 2 lower right      |
//   | 3 lower left    | |                    |
//   +-----------------+ +--------------------+
//
// in the raster order a labeller would list them.
struct CutSurface {
    PlacedMap map{Window2D(0, 0, 40, 24)};
    RegionInfoArray regions;
    // Copied after the regions are raised, so it is the phase's input and the baseline of both
    // checks below. A test that edits the map afterwards has to copy it again.
    std::vector<double> before;

    // Its terms, including the product of column and row, all lie within the quadratic model, so
    // the surface itself leaves no misfit and the regions differ only by the steps they were
    // raised.
    static double Surface(int32_t c, int32_t r) { return 1000.0 + 3.0 * c - 2.0 * r + 0.25 * (c - 20) * (r - 9); }
    // The returned number is at once the region's id, its index in the list and its index in the
    // array of steps; -1 marks a gap, whose cells stay without data.
    static int32_t RegionAt(int32_t c, int32_t r) {
        if (c == 19 || (c > 19 && r == 12) || (c < 19 && r == 19)) return -1;
        if (c < 19) return r < 19 ? 0 : 3;
        return r < 12 ? 1 : 2;
    }

    // Region i is raised by steps[i] steps.
    explicit CutSurface(const double (&steps)[4]) {
        regions.Add(RegionInfo(0, Window2D(0, 0, 19, 19)));
        regions.Add(RegionInfo(1, Window2D(20, 0, 20, 12)));
        regions.Add(RegionInfo(2, Window2D(20, 13, 20, 11)));
        regions.Add(RegionInfo(3, Window2D(0, 20, 19, 4)));
        for (int32_t r = 0; r < 24; ++r)
            for (int32_t c = 0; c < 40; ++c) {
                const int32_t id = RegionAt(c, r);
                if (id >= 0) map.Set(c, r, Surface(c, r) + steps[id] * Step, id);
            }
        before = map.cells;
    }

    // Works in place on the map with whatever list of regions is set at that moment, so a test can
    // replace the list first.
    Status Connect(double step) { return Connect::ConnectByLeastSquares(map.window, map.ids, regions, step); }

    // Every pixel of region `id` moved by exactly `steps` whole steps.
    void ExpectMoved(int32_t id, double steps) const {
        for (int32_t r = 0; r < 24; ++r)
            for (int32_t c = 0; c < 40; ++c)
                if (RegionAt(c, r) == id) {
                    const size_t i = static_cast<size_t>(r) * 40 + c;
                    // A positive count means the region was lowered. Equality is exact, so the
                    // phase has to subtract the whole offset at once. A failed ASSERT leaves only
                    // this helper, and the calling test carries on.
                    ASSERT_EQ(map.cells[i], before[i] - steps * Step) << "region " << id << " at " << c << ", " << r;
                }
    }
    void ExpectUnchanged() const {
        for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(map.cells[i], before[i]) << i;
    }
};

}  // namespace

TEST(ConnectByLeastSquares, MovesEachRegionByItsWholeStepOffset) {
    const struct {
        double raised[4];
        double removed[4];
    } cases[] = {
        {{0, 3.3, 0, 0}, {0, 3, 0, 0}},
        {{0, -3.3, 0, 0}, {0, -3, 0, 0}},
        {{0, 0, 0, 0.4}, {0, 0, 0, 0}},
        {{0, 0, 0, -0.45}, {0, 0, 0, 0}},
        {{0, 7.1, -2.6, 1.2}, {0, 7, -3, 1}},
        {{5, 0, 1, -4.2}, {0, -5, -4, -9}},  // the reference region sets the level
    };
    // Only whole steps come off: a region raised by 7.1 is lowered by 7 and keeps the 0.1, and
    // -2.6 rounds to -3. In the last case region 0 stays at 5, so region 3 lies -4.2 - 5 = -9.2
    // steps from it and moves by -9.
    for (const auto& c : cases) {
        CutSurface cut(c.raised);
        ASSERT_EQ(cut.Connect(Step).GetCode(), 0);
        for (int32_t id = 0; id < 4; ++id) cut.ExpectMoved(id, c.removed[id]);
    }
}

TEST(ConnectByLeastSquares, RegionsWithoutCellsTakeNoPart) {
    const double raised[4] = {4.0, 2.2, 0, 0};
    CutSurface cut(raised);
    RegionInfoArray regions;
    regions.Add(RegionInfo());                           // default: no cells
    regions.Add(cut.regions[0]);                         // becomes the reference
    regions.Add(RegionInfo(2, Window2D(20, 13, 0, 11)));  // region 2 with a zero-width window
    regions.Add(cut.regions[1]);
    cut.regions = regions;
    // The first region with cells is the reference and stays at 4 steps. Region 1 at 2.2 lies 1.8
    // below it, which rounds to 2 steps up. Region 2 would have to move 4 steps if its empty
    // window did not exclude it.
    ASSERT_EQ(cut.Connect(Step).GetCode(), 0);
    cut.ExpectMoved(0, 0);
    cut.ExpectMoved(1, -2);
    cut.ExpectMoved(2, 0);

    // Of several regions only one with cells: nothing is solved or moved.
    CutSurface alone(raised);
    RegionInfoArray one;
    one.Add(RegionInfo());
    one.Add(alone.regions[1]);
    // A negative width counts as no cells, just like a width of zero.
    one.Add(RegionInfo(0, Window2D(0, 0, -3, 19)));
    alone.regions = one;
    ASSERT_EQ(alone.Connect(Step).GetCode(), 0);
    alone.ExpectUnchanged();
}

TEST(ConnectByLeastSquares, UnusableStepIsRefusedBeforeAnyShift) {
    // 1e-310 is finite and not zero, but the number of steps overflows.
    const double steps[] = {0.0, -0.0, NaN, Inf, -Inf, 1e-310};
    const double raised[4] = {0, 3.3, -1.7, 2};
    for (double step : steps) {
        CutSurface cut(raised);
        EXPECT_EQ(cut.Connect(step).GetCode(), 6) << step;
        cut.ExpectUnchanged();
    }
}

TEST(ConnectByLeastSquares, OneRegionOrNoneIsLeftAlone) {
    const double raised[4] = {0, 3.3, 0, 0};
    for (int32_t count = 0; count <= 1; ++count) {
        CutSurface cut(raised);
        RegionInfoArray few;
        if (count == 1) few.Add(cut.regions[1]);
        cut.regions = few;
        // A step of zero is refused when there are regions to connect, so the number of regions
        // has to be looked at before the step is judged.
        EXPECT_EQ(cut.Connect(0.0).GetCode(), 0) << "no step is needed when there is nothing to connect";
        cut.ExpectUnchanged();
    }
}

TEST(ConnectByLeastSquares, ARegionThatCannotBePlacedKeepsItsLevelAndLeavesTheSystem) {
    const double raised[4] = {0, 2.2, 3, 1};
    // A value of minus infinity holds data but leaves the system with no
    // finite solution: the third region keeps its level, and the fourth is
    // placed as if the third had never been added, to the last bit.
    CutSurface unsolvable(raised);
    // Minus infinity is less than DBL_MAX, so the pixel passes the data test and its value enters
    // the sums.
    unsolvable.map.Set(30, 20, -Inf, 2);
    // The baseline has to include the new value, or the check of region 2 would compare it with
    // the old one.
    unsolvable.before = unsolvable.map.cells;
    EXPECT_EQ(unsolvable.Connect(Step).GetCode(), 0);
    unsolvable.ExpectMoved(1, 2);
    unsolvable.ExpectMoved(2, 0);
    unsolvable.ExpectMoved(3, 1);
    EXPECT_EQ(unsolvable.map.Get(30, 20), -Inf);

    CutSurface without(raised);
    // The same pixel is set here although its region is not listed, so that the two maps can be
    // compared cell by cell as a whole.
    without.map.Set(30, 20, -Inf, 2);
    RegionInfoArray listed;
    for (int32_t index : {0, 1, 3}) listed.Add(without.regions[index]);
    without.regions = listed;
    ASSERT_EQ(without.Connect(Step).GetCode(), 0);
    EXPECT_EQ(unsolvable.map.cells, without.map.cells);
}

TEST(ConnectByLeastSquares, AFailedAccumulationIsHandedUpAndStopsThePhase) {
    // A region window millions of pixels out cannot be summed.
    const double raised[4] = {0, 2.2, 3, 1};
    CutSurface unsummable(raised);
    // Column 4000000 is far beyond the bound of 2^20 pixels from the centre, so the accumulation
    // refuses this window while the regions before it are still processed.
    unsummable.regions[2].Window = Window2D(4000000, 13, 20, 11);
    DataMatrix2D<double> normal = ZeroSystem();
    Array<double> rhs(N, N);
    Array<int32_t> squares;
    // Called directly to learn which source line the refusal reports; the system passed in is
    // scratch and is not looked at again.
    const Status refused = Connect::AccumulateRegionMoments(unsummable.map.window, unsummable.map.ids,
                                                            unsummable.regions[2], normal, rhs, {19, 11}, squares);
    const Status status = unsummable.Connect(Step);
    EXPECT_EQ(status.GetCode(), 6);
    EXPECT_EQ(status.GetLine(), refused.GetLine()) << "handed up unchanged";
    // The phase works through the list in order and undoes nothing: region 1 keeps its shift of 2
    // steps, while region 3, raised by 1, is never reached and stays where it was.
    unsummable.ExpectMoved(1, 2);
    unsummable.ExpectMoved(2, 0);
    unsummable.ExpectMoved(3, 0);
}
