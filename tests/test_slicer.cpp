#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "core/MatrixSlicer.h"

using namespace Velmor::Metrology::Analysis::Core;
namespace Connect = Velmor::Metrology::Analysis::Connect;

namespace {

constexpr double Pi = 3.14159265358979323846;

bool HasData(const Point3D& p) { return p.z < DBL_MAX; }

// A one-pixel vane at 45 degrees (column - row = 20) in a 101 x 101 window,
// 0 on one side and 1000 on the other. It passes 14 pixels from the centre
// (50, 50), so it crosses the rays of a circle of radius 20.3 at 45 degrees,
// as a vane tangent to a central obscuration does: near (70, 50) and (50, 30).
bool InObliqueGap(int32_t column, int32_t row) { return column - row == 20; }

DataMatrix2D<double> ObliqueVane() {
    DataMatrix2D<double> m(101, 101);
    for (int32_t r = 0; r < 101; ++r)
        for (int32_t c = 0; c < 101; ++c)
            m[r][c] = InObliqueGap(c, r) ? DBL_MAX : (c - r > 20 ? 0.0 : 1000.0);
    return m;
}

}  // namespace

TEST(CircularSlice, PointCountPositionsAndRepeatability) {
    struct Case {
        double radius;
        int32_t points;
    };
    // max(8, ceil(2 pi r)): 2 pi = 6.28 -> 7 -> 8; 8.17 -> 9; 62.8 -> 63; 127.55 -> 128.
    const Case cases[] = {{0.0, 8}, {1.0, 8}, {1.3, 9}, {10.0, 63}, {20.3, 128}, {100.0, 629}};
    DataMatrix2D<double> m(300, 300);
    const Point2D centre{150.0, 140.5};
    MatrixSlicer slicer = Connect::GapSlicer();
    for (const Case& c : cases) {
        Array<Point3D> points, again;
        slicer.CircularSlice(m, points, centre, c.radius);
        ASSERT_EQ(slicer.GetStatus().GetCode(), 0) << c.radius;
        ASSERT_EQ(points.GetSize(), c.points) << c.radius;
        for (int32_t i = 0; i < points.GetSize(); ++i)
            EXPECT_NEAR(std::hypot(points[i].x - centre.x, points[i].y - centre.y), c.radius, 1e-9);
        slicer.CircularSlice(m, again, centre, c.radius);
        ASSERT_EQ(again.GetSize(), points.GetSize());
        for (int32_t i = 0; i < points.GetSize(); ++i) {
            EXPECT_EQ(again[i].x, points[i].x);
            EXPECT_EQ(again[i].y, points[i].y);
        }
    }

    // Point i at angle 2 pi i / n, counter-clockwise in (column, row), on the
    // centre line: not rounded to a pixel.
    Array<Point3D> points;
    slicer.CircularSlice(m, points, centre, 20.3);
    EXPECT_DOUBLE_EQ(points[0].x, 170.3);
    EXPECT_DOUBLE_EQ(points[0].y, 140.5);
    EXPECT_NEAR(points[32].x, 150.0, 1e-12);
    EXPECT_NEAR(points[32].y, 160.8, 1e-12);
    EXPECT_NEAR(points[16].x, 150.0 + 20.3 * std::cos(Pi / 4), 1e-12);
    EXPECT_NEAR(points[16].y, 140.5 + 20.3 * std::sin(Pi / 4), 1e-12);
}

TEST(CircularSlice, BandReadsNearestPixelsRoundedHalfAwayFromZero) {
    // z = 1000 column + row over columns and rows -20 .. 20.
    DataMatrix2D<double> storage(41, 41);
    DataWindow2D<double> window(Window2D(-20, -20, 41, 41), storage.Cells(), storage.Stride());
    for (int32_t r = -20; r <= 20; ++r)
        for (int32_t c = -20; c <= 20; ++c) window.At(c, r) = 1000.0 * c + r;
    MatrixSlicer slicer = Connect::GapSlicer();

    struct Case {
        Point2D centre;
        double z;  // of point 0, whose band runs along row centre.y
    };
    const Case cases[] = {
        {{10.5, 0.0}, 13000.0},    // samples 11.5, 12.5, 13.5 read columns 12, 13, 14
        {{-10.5, 3.0}, -8997.0},   // samples -9.5, -8.5, -7.5 read columns -10, -9, -8
        {{17.5, -4.0}, DBL_MAX},   // the outer sample, column 20.5 -> 21, lies outside
    };
    for (const Case& c : cases) {
        Array<Point3D> points;
        slicer.CircularSlice(window, points, c.centre, 2.0);
        ASSERT_EQ(slicer.GetStatus().GetCode(), 0);
        ASSERT_EQ(points.GetSize(), 13);
        EXPECT_EQ(points[0].z, c.z) << c.centre.x;
    }
}

TEST(CircularSlice, StrictBandAtAnObliqueVaneNeverMixesItsSides) {
    const DataMatrix2D<double> vane = ObliqueVane();
    const Point2D centre{50.0, 50.0};
    const double radius = 20.3;  // 128 points
    MatrixSlicer slicer = Connect::GapSlicer();
    Array<Point3D> points;
    slicer.CircularSlice(vane, points, centre, radius);
    ASSERT_EQ(slicer.GetStatus().GetCode(), 0);
    ASSERT_EQ(points.GetSize(), 128);

    // Point 0 reads columns 69, 70, 71 of row 50: 1000, the vane, 0.
    EXPECT_FALSE(HasData(points[0]));
    EXPECT_EQ(points[32].z, 1000.0);
    EXPECT_EQ(points[112].z, 0.0);
    int32_t withoutData = 0;
    for (int32_t i = 0; i < 128; ++i) {
        // The three samples of the band, at radii r - 1, r and r + 1.
        const double angle = 2 * Pi * i / 128;
        bool bandTouchesGap = false;
        for (double rho : {radius - 1, radius, radius + 1})
            bandTouchesGap |= InObliqueGap(static_cast<int32_t>(std::round(centre.x + rho * std::cos(angle))),
                                           static_cast<int32_t>(std::round(centre.y + rho * std::sin(angle))));
        EXPECT_EQ(HasData(points[i]), !bandTouchesGap) << "point " << i;
        if (HasData(points[i])) {
            EXPECT_TRUE(points[i].z == 0.0 || points[i].z == 1000.0) << points[i].z;
        }
        withoutData += HasData(points[i]) ? 0 : 1;
    }

    // A partial band fills those points with averages across the vane.
    slicer.AllowPartialBand = true;
    Array<Point3D> partial;
    slicer.CircularSlice(vane, partial, centre, radius);
    int32_t partialWithoutData = 0, mixed = 0;
    for (int32_t i = 0; i < 128; ++i) {
        partialWithoutData += HasData(partial[i]) ? 0 : 1;
        mixed += HasData(partial[i]) && partial[i].z > 0.0 && partial[i].z < 1000.0 ? 1 : 0;
    }
    EXPECT_LT(partialWithoutData, withoutData);
    EXPECT_GT(mixed, 0);
}

TEST(CircularSlice, RefusesRadiiWithoutACircleAndRecovers) {
    DataMatrix2D<double> m(50, 50);
    MatrixSlicer slicer = Connect::GapSlicer();
    // 3e6 would need some 19 million points.
    for (double radius : {-1.0, -0.0 - 1e-300, double{NAN}, double{INFINITY}, -double{INFINITY}, 3e6, 1e300}) {
        Array<Point3D> points;
        slicer.CircularSlice(m, points, Point2D{25.0, 25.0}, radius);
        EXPECT_EQ(slicer.GetStatus().GetCode(), 6) << radius;
        EXPECT_EQ(points.GetSize(), 0) << radius;
    }
    Array<Point3D> points;
    slicer.CircularSlice(m, points, Point2D{25.0, 25.0}, 5.0);
    EXPECT_EQ(slicer.GetStatus().GetCode(), 0) << "each call starts from success";
    EXPECT_EQ(points.GetSize(), 32);
}

TEST(CircularSlice, RefusesAnyReadingButNearestAndAWidthThatIsNotFinite) {
    DataMatrix2D<double> m(50, 50);
    struct Case {
        int32_t interpolation;
        double width;
    };
    const Case cases[] = {{1, 3.0}, {-1, 3.0}, {0, double{NAN}}, {0, double{INFINITY}}, {2, -double{INFINITY}}};
    for (const Case& c : cases) {
        MatrixSlicer slicer = Connect::GapSlicer();
        slicer.Interpolation = c.interpolation;
        slicer.SetSliceWidth(c.width);
        Array<Point3D> points;
        slicer.CircularSlice(m, points, Point2D{25.0, 25.0}, 5.0);
        EXPECT_EQ(slicer.GetStatus().GetCode(), 6) << c.interpolation << ", " << c.width;
        EXPECT_EQ(points.GetSize(), 0) << c.interpolation << ", " << c.width;
    }
}

// A refreshed slice must be the very slice a new one would be, bit for bit,
// after cells changed inside the area it is told of: every point whose band
// reaches a changed cell taken again, with no such point left stale.
TEST(RefreshCircularSlice, GivesTheNewSliceBitForBit) {
    const Point2D centre{60.0, 59.5};
    const double radius = 37.3;
    struct Case {
        const char* name;
        Window2D changed;
        int32_t pointsBefore;  // of the slice refreshed; -1: a whole slice at the radius
    };
    const Case cases[] = {
        // One pixel on the circle, and the pixels just beside a band's ends.
        {"one pixel on the circle", Window2D(97, 59, 1, 1), -1},
        {"one pixel beyond the band", Window2D(99, 60, 1, 1), -1},
        {"one pixel inside the band", Window2D(23, 59, 1, 1), -1},
        {"a block across the circle", Window2D(40, 85, 30, 20), -1},
        {"every cell", Window2D(0, 0, 120, 120), -1},
        {"no cell", Window2D(50, 50, 0, 4), -1},
        {"points of another slice", Window2D(40, 85, 30, 20), 17},
    };
    for (const Case& c : cases) {
        DataMatrix2D<double> m(120, 120);
        for (int32_t r = 0; r < 120; ++r)
            for (int32_t col = 0; col < 120; ++col)
                m[r][col] = (col * 7 + r * 13) % 29 == 0 ? DBL_MAX : 0.1 * col - 0.37 * r + (col * r % 11);
        MatrixSlicer slicer = Connect::GapSlicer();
        Array<Point3D> points;
        if (c.pointsBefore < 0)
            slicer.CircularSlice(m, points, centre, radius);
        else
            for (int32_t k = 0; k < c.pointsBefore; ++k) (void)points.Add(Point3D{1.0, 2.0, 3.0});
        // Shift the area's cells, and take some of them out.
        for (int32_t r = c.changed.FirstRow; r < c.changed.EndRow; ++r)
            for (int32_t col = c.changed.FirstColumn; col < c.changed.EndColumn; ++col)
                m[r][col] = (col + r) % 5 == 0 ? DBL_MAX : m[r][col] - 1000.5;
        slicer.RefreshCircularSlice(m, points, centre, radius, c.changed);
        ASSERT_EQ(slicer.GetStatus().GetCode(), 0) << c.name;
        Array<Point3D> fresh;
        slicer.CircularSlice(m, fresh, centre, radius);
        ASSERT_EQ(points.GetSize(), fresh.GetSize()) << c.name;
        for (int32_t i = 0; i < fresh.GetSize(); ++i)
            EXPECT_EQ(std::memcmp(&points[i], &fresh[i], sizeof(Point3D)), 0) << c.name << ", point " << i;
    }
}

TEST(RefreshCircularSlice, RefusesWhatCircularSliceRefuses) {
    DataMatrix2D<double> m(50, 50);
    MatrixSlicer slicer = Connect::GapSlicer();
    Array<Point3D> points;
    slicer.CircularSlice(m, points, Point2D{25.0, 25.0}, 5.0);
    for (double radius : {-1.0, double{NAN}, 3e6}) {
        slicer.RefreshCircularSlice(m, points, Point2D{25.0, 25.0}, radius, Window2D(0, 0, 50, 50));
        EXPECT_EQ(slicer.GetStatus().GetCode(), 6) << radius;
    }
}
