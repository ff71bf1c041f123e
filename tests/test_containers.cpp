/*
 * Pins down how a growing array, matrices of doubles and region ids, and the windows that view
 * their cells behave. Sizes are given as columns, then rows, but cells are indexed as
 * [row][column]. Matrix failures are read from a status code, 0 for success and 6 for a negative
 * size. Every test builds its own objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <utility>

#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/DoubleMatrix2D.h"
#include "core/Point.h"
#include "core/RegionIdMatrix2D.h"

using namespace Velmor::Metrology::Analysis::Core;

TEST(Array, LayoutIsStorageCountCapacityStatusAfterTheVtable) {
    struct Mirror {
        void* vtable;
        Point3D* storage;
        int32_t count;
        int32_t capacity;
        Status status;
    };
    // Equal sizes alone would not show the order of the members, so the fields are also read
    // through the mirror below.
    static_assert(sizeof(Array<Point3D>) == sizeof(Mirror), "no extra members");
    Array<Point3D> points;
    const auto* raw = reinterpret_cast<const Mirror*>(&points);
    EXPECT_EQ(raw->storage, points.Data());
    EXPECT_EQ(raw->count, 0);
    EXPECT_EQ(raw->capacity, 4);
}

TEST(Array, ConstructionAddResizeAndClear) {
    Array<double> seven(7, 7);
    ASSERT_EQ(seven.GetSize(), 7);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(seven[i], 0.0);
    const Array<double> negative(-3, 2);
    EXPECT_EQ(negative.GetSize(), 0) << "a negative count is none";
    EXPECT_EQ(negative.GetCapacity(), 2);

    // A single argument is a capacity, not a count: the list starts empty, and 100 additions must
    // grow it past 3.
    Array<int32_t> list(3);
    EXPECT_EQ(list.GetSize(), 0);
    for (int32_t i = 0; i < 100; ++i) ASSERT_TRUE(list.Add(i));
    EXPECT_EQ(list.GetSize(), 100);
    EXPECT_EQ(list[99], 99);
    // Taken after the additions, because growing may move the elements.
    const int32_t* storage = list.Data();
    list.Resize(-1);
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(list.Data(), storage) << "emptying keeps the storage";
    // The slot at index 4 held 4 before the list was emptied, so reading 0 shows that reused
    // storage is cleared.
    list.Resize(5);
    EXPECT_EQ(list[4], 0) << "new elements are 0";
    EXPECT_EQ(list.GetStatus().GetCode(), 0);
}

TEST(Matrix, ResizeDeepCopyAndViews) {
    DoubleMatrix2D m;
    EXPECT_EQ(m.Resize(3, 2).GetCode(), 0);
    EXPECT_EQ(m.GetInternalMat().Width, 3);
    EXPECT_EQ(m.GetInternalMat().Height, 2);
    EXPECT_TRUE(DataWindow2D<double>::IsNoData(m.GetInternalWin()[1][2]));
    m.GetInternalMat()[1][2] = 5.0;
    EXPECT_EQ(m.GetInternalWin()[1][2], 5.0) << "both views share the cells";

    DataMatrix2D<double> copy(m.GetInternalWin());
    ASSERT_EQ(copy.GetStatus().GetCode(), 0);
    // Writing 7 here would show up in the source if the copy shared its cells.
    copy[1][2] = 7.0;
    EXPECT_EQ(m.GetInternalWin()[1][2], 5.0) << "the copy is independent";

    EXPECT_EQ(m.Resize(-1, 4).GetCode(), 6);
    EXPECT_EQ(m.GetInternalMat().CellCount, 0);
    EXPECT_EQ(m.Resize(4, -1).GetCode(), 6);
    for (const auto& [columns, rows] : {std::pair<int32_t, int32_t>{-1, 4}, {4, -1}, {-1, -1}}) {
        const DataMatrix2D<double> negative(columns, rows);
        EXPECT_EQ(negative.GetStatus().GetCode(), 6) << columns << " x " << rows;
        EXPECT_EQ(negative.Width, 0) << columns << " x " << rows;
        EXPECT_EQ(negative.Height, 0) << columns << " x " << rows;
    }
}

TEST(Matrix, NoDataPredicatesAreExactComplements) {
    // NaN compares false with every number, so two predicates written as opposite comparisons
    // could both reject it. Exactly one must hold for each value.
    for (double v : {0.0, -1e300, DBL_MAX, double{INFINITY}, -double{INFINITY}, double{NAN}}) {
        EXPECT_NE(DataWindow2D<double>::IsNoData(v), DataWindow2D<double>::IsDataValid(v)) << v;
    }
    EXPECT_TRUE(DataWindow2D<double>::IsNoData(NAN));
    EXPECT_TRUE(DataWindow2D<double>::IsNoData(INFINITY));
    EXPECT_TRUE(DataWindow2D<double>::IsDataValid(-INFINITY));
}

TEST(Matrix, FindMinEnclosing) {
    DataMatrix2D<double> m(6, 5);
    EXPECT_EQ(m.FindMinEnclosing().CellCount, 0);
    m[1][2] = 1.0;
    m[3][4] = 1.0;
    // Data in columns 2 and 4 and rows 1 and 3 gives a width of 4 - 2 + 1 = 3 and a height of 3 -
    // 1 + 1 = 3.
    const Window2D w = m.FindMinEnclosing();
    EXPECT_EQ(w.FirstColumn, 2);
    EXPECT_EQ(w.FirstRow, 1);
    EXPECT_EQ(w.Width, 3);
    EXPECT_EQ(w.Height, 3);
}

TEST(RegionIds, StartAsNoRegion) {
    RegionIdMatrix2D ids(Window2D(2, 3, 4, 5));
    const DataWindow2D<int32_t>& w = ids.GetInternalWin();
    EXPECT_EQ(w.FirstColumn, 2);
    EXPECT_EQ(w.FirstRow, 3);
    EXPECT_EQ(w[4][3], NoRegionId);
}

// A window or matrix reached through a const reference hands out read-only
// cells; only a mutable one gives cells to write.
TEST(DataWindow2D, ConstAccessGivesReadOnlyCells) {
    using ConstWindow = const DataWindow2D<double>&;
    using MutableWindow = DataWindow2D<double>&;
    // These checks run at compile time; declval needs no real window.
    static_assert(std::is_same_v<decltype(std::declval<ConstWindow>()[0]), const double*>);
    static_assert(std::is_same_v<decltype(std::declval<ConstWindow>().At(0, 0)), const double&>);
    static_assert(std::is_same_v<decltype(std::declval<ConstWindow>().Nearest(0.0, 0.0)), const double*>);
    static_assert(std::is_same_v<decltype(std::declval<ConstWindow>().Cells()), const double*>);
    static_assert(std::is_same_v<decltype(std::declval<const DataMatrix2D<double>&>()[0]), const double*>);
    static_assert(std::is_same_v<decltype(std::declval<MutableWindow>()[0]), double*>);
    static_assert(std::is_same_v<decltype(std::declval<MutableWindow>().Nearest(0.0, 0.0)), double*>);

    // Both overloads of Nearest find the same cell, and none outside.
    DataMatrix2D<double> m(3, 2);
    // The same object through a const reference, which selects the const overload while the cell
    // addresses stay comparable.
    const DataWindow2D<double>& view = m;
    EXPECT_EQ(m.Nearest(1.5, 0.49), &m[0][2]);
    EXPECT_EQ(view.Nearest(1.5, 0.49), &view[0][2]);
    // Halves round up: 1.5 gives column 2, the last one, but 2.5 gives 3, which is outside.
    // Likewise -0.51 falls to column -1.
    EXPECT_EQ(view.Nearest(2.5, 0.0), nullptr);
    EXPECT_EQ(m.Nearest(-0.51, 0.0), nullptr);
}
