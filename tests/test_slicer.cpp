#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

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
