#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/ArrayPolyFitter.h"
#include "core/DataMatrix2D.h"
#include "core/PolyFitter.h"

using namespace Velmor::Metrology::Analysis::Core;
namespace Connect = Velmor::Metrology::Analysis::Connect;

namespace {

constexpr double NoData = DBL_MAX;

void Fill(Array<double>& profile, const std::vector<double>& values) {
    profile.Resize(-1);
    for (double v : values) profile.Add(v);
}

// A profile across a gap as the connection sees it: a high level, a gentle
// slope and curvature.
double SmoothProfile(int32_t k) { return 5.0e6 + 3.0 * k - 0.02 * k * k; }

// The connection's gap-profile fitter, with the polynomial and the rejection
// a case asks for.
ArrayPolyFitter ProfileFitter(SurfType type, double rejectSigma) {
    ArrayPolyFitter fitter = Connect::ProfileFitter();
    fitter.SetFitType(type);
    fitter.RejectSigma = rejectSigma;
    return fitter;
}

// Window columns 300 .. 359 and rows -200 .. -161, viewed over `storage`.
DataWindow2D<double> FarFromOrigin(DataMatrix2D<double>& storage) {
    return DataWindow2D<double>(Window2D(300, -200, storage.Width, storage.Height), storage.Cells(),
                                storage.Stride());
}

}  // namespace

TEST(FitArray, RmsOfEachPolynomialByHand) {
    struct Case {
        SurfType type;
        std::vector<double> profile;
        double rms;
    };
    const Case cases[] = {
        // Mean 4, residuals -3, -1, 4.
        {SurfPiston, {1, 3, 8}, std::sqrt(26.0 / 3.0)},
        // Line 0.5 + 3.5 k, residuals 0.5, -1, 0.5.
        {SurfPlane, {1, 3, 8}, std::sqrt(0.5)},
        {SurfQuadratic, {1, 3, 8}, 0.0},
        // No data keeps its place in k: 0, 1, 4, _, 16, 25 is k^2 exactly,
        // which a fit over the compacted entries 0, 1, 4, 16, 25 is not.
        {SurfQuadratic, {0, 1, 4, NoData, 16, 25}, 0.0},
        {SurfQuadratic, {NoData, 2, 2, NAN, 2, INFINITY}, 0.0},
        // One usable entry: its own mean, wherever it sits.
        {SurfPiston, {NoData, 7, NoData}, 0.0},
    };
    for (const Case& c : cases) {
        ArrayPolyFitter fitter = ProfileFitter(c.type, 0.0);
        Array<double> profile;
        Fill(profile, c.profile);
        fitter.FitArray(profile);
        EXPECT_EQ(fitter.GetStatus().GetCode(), 0);
        EXPECT_NEAR(fitter.GetRms(), c.rms, 1e-12) << "type " << c.type << ", first entry " << c.profile[0];
    }
}

TEST(FitArray, OutlierIsRejectedOnceAndTheFitRepeated) {
    Array<double> profile;
    for (int32_t k = 0; k < 80; ++k) profile.Add(SmoothProfile(k) + (k == 40 ? 50.0 : 0.0));

    // Unrejected, the spike's residual 50 (1 - leverage) carries the RMS to
    // just under 50 / sqrt(80) = 5.59.
    ArrayPolyFitter plain = ProfileFitter(SurfQuadratic, 0.0);
    plain.FitArray(profile);
    EXPECT_GT(plain.GetRms(), 5.0);
    EXPECT_LT(plain.GetRms(), 50.0 / std::sqrt(80.0));

    // At 3 sigma the spike (residual ~ 49 > 3 x 5.5) goes; the rest is an
    // exact quadratic, down to round-off on values of 5e6.
    ArrayPolyFitter rejecting = Connect::ProfileFitter();
    rejecting.FitArray(profile);
    EXPECT_EQ(rejecting.GetStatus().GetCode(), 0);
    EXPECT_LT(rejecting.GetRms(), 1e-6);

    // Deviations of 3 on two entries in five give an RMS near 1.9: all lie
    // within 3 sigma, so the refit uses every entry and is the fit.
    Array<double> scatter;
    for (int32_t k = 0; k < 80; ++k) scatter.Add(SmoothProfile(k) + (k % 5 == 0 ? 3.0 : k % 5 == 1 ? -3.0 : 0.0));
    plain.FitArray(scatter);
    rejecting.FitArray(scatter);
    EXPECT_GT(plain.GetRms(), 1.5);
    EXPECT_EQ(rejecting.GetRms(), plain.GetRms());
}

TEST(FitArray, ReadsTheEntriesUpToTheCountAndNoFurther) {
    // The storage past the count still holds a value of an earlier profile.
    Array<double> profile;
    Fill(profile, {1.0, 3.0, 5.0, 7.0, 1000.0});
    profile.Resize(4);
    ArrayPolyFitter fitter = ProfileFitter(SurfPlane, 0.0);
    fitter.FitArray(profile);
    ASSERT_EQ(fitter.GetStatus().GetCode(), 0);
    EXPECT_LT(fitter.GetRms(), 1e-12);
}

TEST(FitArray, TooFewEntriesGiveCode6AndNeverAStaleRms) {
    ArrayPolyFitter fitter = Connect::ProfileFitter();
    Array<double> profile;
    for (int32_t k = 0; k < 89; ++k) profile.Add(SmoothProfile(k) + (k % 2 ? 0.5 : -0.5));
    fitter.FitArray(profile);
    ASSERT_EQ(fitter.GetStatus().GetCode(), 0);
    ASSERT_NEAR(fitter.GetRms(), 0.5, 0.01);

    const std::vector<std::vector<double>> tooFew = {{}, {NoData, NoData, NoData, NoData}, {1.0, NoData, 2.0}};
    for (const auto& values : tooFew) {
        Array<double> few;
        Fill(few, values);
        fitter.FitArray(few);
        EXPECT_EQ(fitter.GetStatus().GetCode(), 6) << values.size() << " entries";
        EXPECT_TRUE(std::isnan(fitter.GetRms())) << values.size() << " entries";
    }

    fitter.FitArray(profile);
    EXPECT_EQ(fitter.GetStatus().GetCode(), 0) << "each fit starts from success";
    EXPECT_NEAR(fitter.GetRms(), 0.5, 0.01);
}

TEST(FitArray, ValuesThatOverflowTheSumsFailInsteadOfAnswering) {
    ArrayPolyFitter fitter = Connect::ProfileFitter();
    Array<double> profile;
    Fill(profile, {1.0, -1e300, 1e300, 2.0, -INFINITY});
    fitter.FitArray(profile);
    EXPECT_EQ(fitter.GetStatus().GetCode(), 6);
    EXPECT_TRUE(std::isnan(fitter.GetRms()));

    // Sums that stay finite while the squares of the residuals do not.
    Fill(profile, {1e160, -1e160, 1e160, -1e160, 1e160, -1e160});
    fitter.FitArray(profile);
    EXPECT_EQ(fitter.GetStatus().GetCode(), 6);
    EXPECT_TRUE(std::isnan(fitter.GetRms()));

    // Without skipping, no-data entries are values like any other.
    fitter.SkipNoData = false;
    Fill(profile, {1.0, 2.0, NoData, 4.0});
    fitter.FitArray(profile);
    EXPECT_EQ(fitter.GetStatus().GetCode(), 6);
}

TEST(FitRemoveMatrix, RemovesEachSurfaceTypeToRoundOff) {
    // Quadratic in window coordinates far from the origin on a high level,
    // with a scatter of cells without data.
    auto surface = [](int32_t c, int32_t r) {
        return 1.0e6 + 2.0 * c - 3.0 * r + 0.01 * c * r + 0.02 * c * c - 0.005 * r * r;
    };
    auto plane = [](int32_t c, int32_t r) { return -4.0e5 + 0.5 * c + 0.25 * r; };
    struct Case {
        SurfType type;
        double (*value)(int32_t, int32_t);
    };
    const Case cases[] = {{SurfQuadratic, surface}, {SurfPlane, plane}, {SurfPiston, [](int32_t, int32_t) { return 77.0; }}};
    for (const Case& c : cases) {
        DataMatrix2D<double> storage(60, 40);
        DataWindow2D<double> window = FarFromOrigin(storage);
        for (int32_t r = window.FirstRow; r < window.EndRow; ++r)
            for (int32_t col = window.FirstColumn; col < window.EndColumn; ++col)
                window.At(col, r) = (col * 7 + r * 3) % 11 == 0 ? NoData : c.value(col, r);
        PolyFitter fitter;
        fitter.SetFitType(c.type);
        fitter.FitRemoveMatrix(window);
        ASSERT_EQ(fitter.GetStatus().GetCode(), 0) << c.type;
        for (int32_t r = window.FirstRow; r < window.EndRow; ++r)
            for (int32_t col = window.FirstColumn; col < window.EndColumn; ++col) {
                if ((col * 7 + r * 3) % 11 == 0) {
                    ASSERT_EQ(window.At(col, r), NoData) << "cells without data stay so";
                } else {
                    ASSERT_NEAR(window.At(col, r), 0.0, 1e-7) << c.type << " at " << col << ", " << r;
                }
            }
    }

    // A piston fit of a plane takes away its mean and nothing else.
    DataMatrix2D<double> tilt(3, 1);
    tilt[0][0] = 1.0;
    tilt[0][1] = 2.0;
    tilt[0][2] = 6.0;
    PolyFitter piston;
    piston.SetFitType(SurfPiston);
    piston.FitRemoveMatrix(tilt);
    EXPECT_DOUBLE_EQ(tilt[0][0], -2.0);
    EXPECT_DOUBLE_EQ(tilt[0][2], 3.0);
}

TEST(FitMatrix, RowsSummedInAnyGroupingGiveTheSameSurface) {
    // Each row's sums come out the same whether its rows are summed four,
    // two or one at a time, so a fit whose rows are split into bands of
    // other lengths than four gives the serial fit's bits. Values with full
    // mantissas, every kind of cell without data, and a width that leaves a
    // tail after the blocks of four columns.
    class BandsInTurn final : public Executor {
    public:
        int32_t Concurrency() const override { return 3; }
        void Run(int32_t count, const std::function<void(int32_t)>& task) const override {
            for (int32_t k = count - 1; k >= 0; --k) task(k);
        }
    };
    DataMatrix2D<double> serial(61, 410), banded(61, 410);
    uint64_t state = 88172645463325252ull;
    const double noData[] = {NoData, std::nan(""), INFINITY};
    for (int32_t r = 0; r < serial.Height; ++r)
        for (int32_t c = 0; c < serial.Width; ++c) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            // Residuals near 1, fine enough to show the last bit of the fit.
            const double value = (c * 5 + r * 3) % 13 == 0 ? noData[state % 3] : static_cast<double>(state >> 11) * 0x1.0p-53;
            serial[r][c] = banded[r][c] = value;
        }
    PolyFitter inOrder, inBands;
    inOrder.FitMatrix(serial, serial.FindMinEnclosing());
    inBands.FitMatrix(banded, banded.FindMinEnclosing(), BandsInTurn());
    ASSERT_EQ(inOrder.GetStatus().GetCode(), 0);
    ASSERT_EQ(inBands.GetStatus().GetCode(), 0);
    inOrder.RemoveAll(serial);
    inBands.RemoveAll(banded);
    for (int32_t r = 0; r < serial.Height; ++r)
        ASSERT_EQ(std::memcmp(serial[r], banded[r], sizeof(double) * static_cast<size_t>(serial.Width)), 0)
            << "row " << r;
}

TEST(FitRemoveMatrix, UndeterminedSurfaceGivesCode6AndLeavesTheWindow) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> cells;  // column, row
    };
    std::vector<std::pair<int32_t, int32_t>> oneRow, twoRows;
    for (int32_t c = 0; c < 20; ++c) {
        oneRow.push_back({c, 4});
        twoRows.push_back({c, 2});
        twoRows.push_back({c, 7});
    }
    const Case cases[] = {
        {"no cell", {}},
        {"five cells for six terms", {{1, 1}, {5, 2}, {3, 8}, {9, 4}, {0, 6}}},
        {"one row: no y at all", oneRow},
        {"two rows: y^2 is the constant term", twoRows},
    };
    for (const Case& c : cases) {
        DataMatrix2D<double> m(20, 10);
        for (const auto& cell : c.cells) m[cell.second][cell.first] = 10.0 + cell.first * cell.first;
        PolyFitter fitter = Connect::SurfaceFitter();
        fitter.FitRemoveMatrix(m);
        EXPECT_EQ(fitter.GetStatus().GetCode(), 6) << c.what;
        for (const auto& cell : c.cells)
            ASSERT_EQ(m[cell.second][cell.first], 10.0 + cell.first * cell.first) << c.what;
    }
}

TEST(FitTypes, AValueThatNamesNoPolynomialIsRefused) {
    // A fit type comes from the caller as a number; 0 and 4 name none.
    for (int32_t value : {0, 4}) {
        const SurfType type = static_cast<SurfType>(value);
        ArrayPolyFitter profileFitter = ProfileFitter(type, 3.0);
        Array<double> profile;
        Fill(profile, {1.0, 2.0, 4.0, 8.0});
        profileFitter.FitArray(profile);
        EXPECT_EQ(profileFitter.GetStatus().GetCode(), 6) << value;
        EXPECT_TRUE(std::isnan(profileFitter.GetRms())) << value;

        PolyFitter surfaceFitter;
        surfaceFitter.SetFitType(type);
        DataMatrix2D<double> m(5, 5);
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t c = 0; c < 5; ++c) m[r][c] = c * r;
        surfaceFitter.FitRemoveMatrix(m);
        EXPECT_EQ(surfaceFitter.GetStatus().GetCode(), 6) << value;
        EXPECT_EQ(m[4][4], 16.0) << value << ": the window is left alone";
    }
}
