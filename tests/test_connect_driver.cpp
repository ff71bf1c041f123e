#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "core/RegionIdMatrix2D.h"

using namespace Velmor::Metrology::Analysis;
using Core::DataMatrix2D;
using Core::DataWindow2D;
using Core::RegionIdMatrix2D;
using Core::RegionInfo;
using Core::RegionInfoArray;
using Core::Window2D;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The same value, NaN matching NaN.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A 7 x 5 window whose first column is 10 and first row -3, with region 1's
// bounding window at columns 11..14, rows -2..0 (the box below):
//
//   row -3   .  1  .  .  .  .  .     1 outside the box: never visited
//   row -2   .  a  b  c  d  .  .     a..d  region 1 with ordinary values
//   row -1   .  M  I  N  J  .  .     M DBL_MAX, I +inf, N NaN, J -inf (id 1)
//   row  0   .  e  2  f  .  .  .     2 another region's pixel, with data
//   row  1   .  .  .  .  .  .  .
struct ShiftFixture {
    std::vector<double> cells;
    DataWindow2D<double> window;
    RegionIdMatrix2D ids;
    RegionInfo region{1, Window2D(11, -2, 4, 3)};

    ShiftFixture() : cells(35, 7.0), window(Window2D(10, -3, 7, 5), cells.data(), 7), ids(window.Geometry()) {
        const struct {
            int32_t column, row;
            double value;
            int32_t id;
        } pixels[] = {{11, -3, 40.0, 1}, {11, -2, 1.0, 1},  {12, -2, -2.0, 1}, {13, -2, 3.5, 1},
                      {14, -2, 0.0, 1},  {11, -1, DBL_MAX, 1}, {12, -1, Inf, 1}, {13, -1, NaN, 1},
                      {14, -1, -Inf, 1}, {11, 0, 5.0, 1},   {12, 0, 6.0, 2},   {13, 0, -7.0, 1}};
        for (const auto& p : pixels) {
            window.At(p.column, p.row) = p.value;
            ids.GetInternalWin().At(p.column, p.row) = p.id;
        }
    }
    bool Moves(int32_t column, int32_t row) const {
        const double v = window.At(column, row);
        return region.Window.Contains(column, row) && ids.GetInternalWin().At(column, row) == 1 && v < DBL_MAX;
    }
};

}  // namespace

TEST(ShiftRegion, MovesExactlyTheRegionsValidPixels) {
    const double values[] = {0.0, -2.5, 7.0, 1e6};
    for (double value : values) {
        ShiftFixture f;
        const std::vector<double> before = f.cells;
        Connect::ShiftRegion(f.window, f.ids, f.region, value);
        for (int32_t r = -3; r < 2; ++r)
            for (int32_t c = 10; c < 17; ++c) {
                const double old = before[static_cast<size_t>(r + 3) * 7 + (c - 10)];
                const double expected = f.Moves(c, r) ? old - value : old;
                EXPECT_TRUE(Same(f.window.At(c, r), expected))
                    << "value " << value << " at " << c << ", " << r << ": " << f.window.At(c, r);
            }
    }
}

TEST(ShiftRegion, EmptyOrOverhangingWindowsStayInside) {
    const Window2D windows[] = {
        Window2D(11, -2, 0, 3),           // no columns
        Window2D(11, -2, 4, -1),          // no rows
        Window2D(5, -10, 40, 40),         // reaches past every side: the whole window is visited
        Window2D(INT32_MAX - 2, 0, 5, 5),  // far off, ends beyond 32 bits
    };
    for (const Window2D& w : windows) {
        ShiftFixture f;
        const std::vector<double> before = f.cells;
        f.region.Window = w;
        Connect::ShiftRegion(f.window, f.ids, f.region, 1.0);
        for (int32_t r = -3; r < 2; ++r)
            for (int32_t c = 10; c < 17; ++c) {
                const double old = before[static_cast<size_t>(r + 3) * 7 + (c - 10)];
                const bool moves = f.Moves(c, r) && f.window.Contains(c, r);
                EXPECT_TRUE(Same(f.window.At(c, r), moves ? old - 1.0 : old)) << c << ", " << r;
            }
    }
}

namespace {

double Plane(int32_t c, int32_t r) { return 500.0 + 2.0 * c - 3.0 * r; }

constexpr int32_t Size = 40;

// Whether column c of the disc lies in the gap that splits it.
bool InGap(int32_t c) { return c >= 19 && c <= 21; }

// A disc of one plane, whole or split by a gap column with the right half
// raised by `raised` steps; or no data at all.
struct PlaneMap {
    DataMatrix2D<double> values{Size, Size};
    explicit PlaneMap(int32_t regions, double raised, double step) {
        for (int32_t r = 0; r < Size; ++r)
            for (int32_t c = 0; c < Size; ++c) {
                if (regions == 0 || std::hypot(c - 19.5, r - 19.5) > 19.0 || (regions == 2 && InGap(c))) continue;
                values[r][c] = Plane(c, r) + (regions == 2 && c > 21 ? raised * step : 0.0);
            }
    }
};

}  // namespace

TEST(ConnectRegions, ConnectsLabelledRegionsAndReportsTheLabelling) {
    const struct {
        const char* name;
        int32_t regions;
        double step;
        bool joins;
    } cases[] = {
        {"no valid pixel", 0, 40.0, false},
        {"one region, even with a zero step", 1, 0.0, false},
        {"two regions", 2, 40.0, true},
        {"two regions, negative step", 2, -40.0, true},
        {"two regions, zero step: best effort leaves them", 2, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneMap map(c.regions, 4.3, c.step == 0.0 ? 40.0 : c.step);
        const DataMatrix2D<double> before(map.values);
        EXPECT_TRUE(Connect::ConnectRegions(map.values, c.step));
        // Joined: every pixel lies the same whole number of steps off the
        // plane, the 0.3 step the right half keeps included.
        const double common = map.values[20][5] - Plane(5, 20);
        for (int32_t r = 0; r < Size; ++r)
            for (int32_t col = 0; col < Size; ++col) {
                if (!c.joins || !(before[r][col] < DBL_MAX)) {
                    ASSERT_EQ(map.values[r][col], before[r][col]) << col << ", " << r;
                } else {
                    const double kept = col > 21 ? 0.3 * c.step : 0.0;
                    ASSERT_NEAR(map.values[r][col] - Plane(col, r) - kept, common, 1e-9) << col << ", " << r;
                    ASSERT_EQ(std::fmod(map.values[r][col] - before[r][col], c.step), 0.0) << col << ", " << r;
                }
            }
    }
}

TEST(ConnectRegionSet, HandsTheFirstPhasesFailureUp) {
    PlaneMap map(2, 4.3, 40.0);
    RegionIdMatrix2D ids(map.values.Geometry());
    RegionInfoArray regions;
    for (int32_t r = 0; r < Size; ++r)
        for (int32_t c = 0; c < Size; ++c)
            if (map.values[r][c] < DBL_MAX) ids.GetInternalWin()[r][c] = c < 19 ? 0 : 1;
    regions.Add(RegionInfo(0, Window2D(0, 0, 19, Size)));
    regions.Add(RegionInfo(1, Window2D(22, 0, 18, Size)));

    const Core::Status direct = Connect::ConnectByLeastSquares(map.values, ids, regions, NaN);
    const Core::Status status = Connect::ConnectRegionSet(map.values, ids, regions, NaN);
    EXPECT_EQ(status.GetCode(), 6);
    EXPECT_EQ(status.GetLine(), direct.GetLine());

    RegionInfoArray one;
    one.Add(regions[1]);
    EXPECT_EQ(Connect::ConnectRegionSet(map.values, ids, one, NaN).GetCode(), 0) << "one region: nothing runs";
}
