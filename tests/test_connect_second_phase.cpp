// The second connection phase on small fixtures: slices laid out along one
// row, so that a pattern string says at a glance which points hold data and
// which region each one lies in.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/ArrayPolyFitter.h"
#include "core/Diagnostics.h"
#include "testkit/ImportedMap.h"

namespace {

using namespace Velmor::Metrology::Analysis;
using Connect::GapSpan;
using Core::Array;
using Core::DataMatrix2D;
using Core::DataWindow2D;
using Core::Point2D;
using Core::Point3D;
using Core::RegionIdMatrix2D;
using Core::RegionInfo;
using Core::RegionInfoArray;
using Core::Status;
using Core::Window2D;

// The diagnostic lines are printf output: a line has the right format when
// printing what it parses back gives the line again.
template <typename... Values>
std::string Printed(const char* format, Values... values) {
    std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, format, values...)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

constexpr double NoData = DBL_MAX;

std::vector<int32_t> Entries(const Array<int32_t>& list) {
    return std::vector<int32_t>(list.Data(), list.Data() + list.GetSize());
}

// Point i of the slice lies at column i of row 0. In a pattern a digit is a
// valid point of that region, 'n' a valid point of no region and '.' a point
// without data. A valid point's value is its index, so profiles show which
// point each entry came from.
struct RowSlice {
    explicit RowSlice(const std::string& pattern)
        : ids(Window2D(0, 0, static_cast<int32_t>(pattern.size()), 1)) {
        for (int32_t i = 0; i < static_cast<int32_t>(pattern.size()); ++i) {
            const char c = pattern[static_cast<size_t>(i)];
            if (std::isdigit(static_cast<unsigned char>(c))) ids.GetInternalWin()[0][i] = c - '0';
            slice.Add(Point3D{static_cast<double>(i), 0.0, c == '.' ? NoData : static_cast<double>(i)});
        }
    }
    RegionIdMatrix2D ids;
    Array<Point3D> slice;
};

TEST(RegionIdAt, RoundsHalfAwayFromZeroAndReadsNoRegionOutsideTheWindow) {
    // Ids 100 * row + column over columns 5..9 and rows 3..5.
    RegionIdMatrix2D ids(Window2D(5, 3, 5, 3));
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 5; ++c) ids.GetInternalWin()[r][c] = 100 * (r + 3) + c + 5;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int32_t id;
    };
    const Case cases[] = {
        {7.5, 4.0, 408},        {7.49, 4.0, 407},        {5.0, 3.49, 305},
        {6.0, 4.5, 506},        {9.4, 5.4, 509},         {4.49, 4.0, Core::NoRegionId},
        {9.5, 4.0, Core::NoRegionId}, {7.0, 5.5, Core::NoRegionId}, {7.0, 2.5, 307},
        {7.0, 2.49, Core::NoRegionId}, {-0.5, 4.0, Core::NoRegionId}, {nan, 4.0, Core::NoRegionId},
        {7.0, 1e300, Core::NoRegionId}, {-1e300, 4.0, Core::NoRegionId},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Connect::RegionIdAt(ids.GetInternalWin(), Point3D{c.x, c.y, 0.0}), c.id)
            << "at (" << c.x << ", " << c.y << ")";
}

TEST(SlicePreparation, CentreIsTheMiddleOfTheEnclosingWindowUnrounded) {
    const Point2D odd = Connect::SliceCentre(Window2D(10, 3, 101, 1));
    EXPECT_EQ(odd.x, 60.0);
    EXPECT_EQ(odd.y, 3.0);
    const Point2D even = Connect::SliceCentre(Window2D(10, 3, 100, 4));
    EXPECT_EQ(even.x, 59.5);
    EXPECT_EQ(even.y, 4.5);
}

TEST(SlicePreparation, RadiusIsTheMeanOfNearestAndFarthestDistance) {
    // Cells are given relative to a 9 x 9 window whose first column is 20 and
    // first row 30, so a mix-up of indices and coordinates shows.
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> cells;  // (column, row) in the 9 x 9
        double centreX, centreY, radius;
        int32_t code;
    };
    std::vector<std::pair<int32_t, int32_t>> square;
    for (int32_t r = 2; r <= 6; ++r)
        for (int32_t c = 2; c <= 6; ++c) square.emplace_back(c, r);
    const Case cases[] = {
        {"square 2..6", square, 24.0, 34.0, std::sqrt(8.0) * 0.5, 0},
        {"one distance", {{6, 4}, {2, 4}, {4, 6}, {4, 2}}, 24.0, 34.0, 2.0, 0},
        {"single pixel", {{3, 5}}, 23.0, 35.0, 0.0, 0},
        {"no valid pixel", {}, 0.0, 0.0, 0.0, Status::ComputationFailure},
    };
    for (const Case& c : cases) {
        std::vector<double> cells(81, NoData);
        for (const auto& [column, row] : c.cells) cells[static_cast<size_t>(row * 9 + column)] = 1.0;
        const DataWindow2D<double> window(Window2D(20, 30, 9, 9), cells.data(), 9);
        const Point2D centre = Connect::SliceCentre(window.FindMinEnclosing());
        double radius = -7.0;
        const Status status = Connect::FindSliceRadius(window, centre, radius);
        EXPECT_EQ(status.GetCode(), c.code) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(radius, -7.0) << c.name;
            continue;
        }
        EXPECT_EQ(centre.x, c.centreX) << c.name;
        EXPECT_EQ(centre.y, c.centreY) << c.name;
        EXPECT_DOUBLE_EQ(radius, c.radius) << c.name;
    }
}

TEST(SlicePreparation, RadiusWalksOutFromTheCentreAsEveryPixelWouldGiveIt) {
    // The radius reads only the pixels met walking out from the centre's
    // column and in from the row ends; it must come out bit for bit as the
    // nearest and farthest of every valid pixel, wherever the centre lies
    // (on a pixel, between two, left of the window, right of it) and
    // whatever the holes.
    const auto everyPixel = [](const DataWindow2D<double>& window, const Point2D& centre) {
        double nearest = DBL_MAX, farthest = -1.0;
        for (int32_t r = 0; r < window.Height; ++r)
            for (int32_t c = 0; c < window.Width; ++c) {
                if (!DataWindow2D<double>::IsDataValid(window[r][c])) continue;
                const double dx = static_cast<double>(window.FirstColumn + c) - centre.x;
                const double dy = static_cast<double>(window.FirstRow + r) - centre.y;
                const double d2 = dx * dx + dy * dy;
                nearest = std::min(nearest, d2);
                farthest = std::max(farthest, d2);
            }
        return (std::sqrt(nearest) + std::sqrt(farthest)) * 0.5;
    };
    uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int32_t trial = 0; trial < 200; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(next() % 23), height = 1 + static_cast<int32_t>(next() % 9);
        std::vector<double> cells(static_cast<size_t>(width * height), NoData);
        const uint32_t density = next() % 4;
        for (double& cell : cells)
            if (next() % 4 < density) cell = 1.0;
        cells[next() % cells.size()] = 2.0;
        const DataWindow2D<double> window(Window2D(-5, 40, width, height), cells.data(), width);
        const double x = -12.0 + static_cast<double>(next() % 70) * 0.5;
        const Point2D centre{x, 35.0 + static_cast<double>(next() % 40) * 0.5};
        double radius = -1.0;
        ASSERT_TRUE(Connect::FindSliceRadius(window, centre, radius).IsOk()) << trial;
        EXPECT_EQ(radius, everyPixel(window, centre)) << "trial " << trial;
    }
}

TEST(GapList, ListsEveryGapAndDropsThoseInsideOneRegion) {
    struct Case {
        const char* name;
        std::string pattern;
        int32_t firstGapStart;  // -1: step 1 fails with code 6
        std::vector<int32_t> listed;
        std::vector<int32_t> kept;
    };
    const Case cases[] = {
        {"12 points, two gaps", "000..111..00", 3, {3, 5, 8, 10, 3}, {3, 5, 8, 10, 3}},
        // Points 4 and 7 share a region, so the gap at entry 0 goes and the gap
        // at 0 (near point 9) takes its place at the end as well.
        {"10 points, removal at entry 0", "..000..001", 5, {5, 7, 0, 2, 5}, {0, 2, 0}},
        {"10 points, both gaps in one region", "..000..000", 5, {5, 7, 0, 2, 5}, {0}},
        {"one gap, removed", "000..000", 3, {3, 5, 3}, {3}},
        {"removal in the middle", "00.11.11.", 2, {2, 3, 5, 6, 8, 0, 2}, {2, 3, 8, 0, 2}},
        {"three regions", "00.11.22.", 2, {2, 3, 5, 6, 8, 0, 2}, {2, 3, 5, 6, 8, 0, 2}},
        {"sides of no region are one region", "0nn.nn.1", 3, {3, 4, 6, 7, 3}, {6, 7, 6}},
        {"empty slice", "", -1, {}, {}},
        {"no valid point", "....", -1, {}, {}},
        {"no point without data", "0000", -1, {}, {}},
        {"all no-data before the first valid point", "..0000", -1, {}, {}},
    };
    for (const Case& c : cases) {
        const RowSlice row(c.pattern);
        int32_t firstGapStart = -5;
        const Status found = Connect::FindFirstGapStart(row.slice, firstGapStart);
        if (c.firstGapStart < 0) {
            EXPECT_EQ(found.GetCode(), Status::ComputationFailure) << c.name;
            EXPECT_STREQ(found.GetUnit(), "ConnectSharedCode") << c.name;
            continue;
        }
        ASSERT_TRUE(found.IsOk()) << c.name;
        EXPECT_EQ(firstGapStart, c.firstGapStart) << c.name;
        Array<int32_t> gaps(row.slice.GetSize());
        Connect::ListGaps(row.slice, firstGapStart, gaps);
        EXPECT_EQ(Entries(gaps), c.listed) << c.name;
        Connect::RemoveGapsInsideOneRegion(row.slice, row.ids.GetInternalWin(), gaps);
        EXPECT_EQ(Entries(gaps), c.kept) << c.name;
    }
}

TEST(GapSpan, WalksFortyValidPointsEachWayAndRaisesTheFarSide) {
    using std::string;
    struct Case {
        const char* name;
        string pattern;
        int32_t gapStart;
        int32_t start, end, farStart, farRegionId;
        int32_t count;  // profile entries
        int32_t kept;   // leading entries that keep their value
    };
    const Case cases[] = {
        {"plain", string(100, '0') + string(10, '.') + string(90, '1'), 100, 60, 149, 110, 1, 89, 50},
        {"across the end", string(40, '1') + string(55, '0') + string(5, '.'), 95, 55, 39, 0, 1, 84, 45},
        {"span end at point 0", string(60, '0') + "." + string(39, '1'), 60, 20, 0, 61, 1, 80, 41},
        {"fewer than 40 valid points", "0000000000.....1111111111.....", 10, 11, 9, 15, 1, 28, 4},
        {"far side starts with no region", string(100, '0') + string(10, '.') + "nnnnn" + string(85, '1'), 100,
         60, 149, 115, 1, 89, 55},
        {"no far start", string(100, '0') + string(10, '.') + string(90, 'n'), 100, 60, 149, -1, -1, 89, 0},
        {"span start is span end", "0.", 1, 0, 0, 0, 0, 0, 0},
    };
    const double offset = 1000.0;
    for (const Case& c : cases) {
        const RowSlice row(c.pattern);
        const int32_t n = row.slice.GetSize();
        EXPECT_EQ(Connect::FindSpanStart(row.slice, c.gapStart), c.start) << c.name;
        const GapSpan span = Connect::FindGapSpan(row.slice, row.ids.GetInternalWin(), c.gapStart);
        EXPECT_EQ(span.Start, c.start) << c.name;
        EXPECT_EQ(span.End, c.end) << c.name;
        EXPECT_EQ(span.FarStart, c.farStart) << c.name;
        EXPECT_EQ(span.FarRegionId, c.farRegionId) << c.name;

        Array<double> profile(n);
        (void)profile.Add(-1.0);  // left over from an earlier trial
        Connect::BuildGapProfile(row.slice, span, offset, profile);
        ASSERT_EQ(profile.GetSize(), c.count) << c.name;
        for (int32_t e = 0; e < c.count; ++e) {
            const int32_t point = (c.start + e) % n;
            const double z = row.slice[point].z;
            // No data stays no data: DBL_MAX + 1000 rounds back to DBL_MAX.
            EXPECT_EQ(profile[e], e < c.kept ? z : z + offset) << c.name << ", entry " << e;
        }
    }
}

TEST(StepSearch, FollowsStrictlyLowerNeighboursAndStopsAfterTheRoundBound) {
    const double step = 10.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t bound = Connect::MaxSearchRounds;
    struct Case {
        const char* name;
        std::function<double(double)> rms;
        int32_t code;
        double offset;
        int32_t rounds;
        std::vector<double> trials;  // every offset tried, in order; empty: not listed
    };
    const Case cases[] = {
        {"minimum at three steps", [&](double t) { return std::fabs(t - 3 * step); }, 0, 3 * step, 4,
         {-10, 0, 10, 0, 10, 20, 10, 20, 30, 20, 30, 40}},
        {"minimum below zero", [&](double t) { return std::fabs(t + 2 * step); }, 0, -2 * step, 3, {}},
        {"tie with the lower neighbour", [](double t) { return t <= 0.0 ? 1.0 : 2.0; }, 0, 0.0, 1, {}},
        {"tie with the upper neighbour", [](double t) { return t >= 0.0 ? 1.0 : 2.0; }, 0, 0.0, 1, {}},
        // Both neighbours lower: b goes down, and the next round ties.
        {"both neighbours lower", [](double t) { return t == 0.0 ? 5.0 : 1.0; }, 0, -step, 2,
         {-10, 0, 10, -20, -10, 0}},
        {"NaN at b", [&](double t) { return t == 0.0 ? nan : 1.0; }, 0, 0.0, 1, {}},
        {"NaN below b", [&](double t) { return t < 0.0 ? nan : std::fabs(t - step); }, 0, step, 2,
         {-10, 0, 10, 0, 10, 20}},
        {"minimum reached in the last round", [&](double t) { return std::fabs(t - (bound - 1) * step); }, 0,
         (bound - 1) * step, bound, {}},
        {"minimum one round too far", [&](double t) { return std::fabs(t - bound * step); },
         Status::ComputationFailure, 0.0, bound, {}},
        {"falls for ever", [](double t) { return -t; }, Status::ComputationFailure, 0.0, bound, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> tried;
        const Connect::TrialRms rmsOf = [&](double t) {
            tried.push_back(t);
            return c.rms(t);
        };
        double offset = 123.0;
        const Status status = Connect::SearchGapOffset(step, rmsOf, offset);
        EXPECT_EQ(status.GetCode(), c.code) << c.name;
        EXPECT_EQ(offset, c.code == 0 ? c.offset : 123.0) << c.name;
        ASSERT_EQ(tried.size(), static_cast<size_t>(c.rounds) * 3) << c.name;
        // Every round tries b - step, b, b + step around its own b.
        for (size_t k = 0; k < tried.size(); k += 3) {
            EXPECT_EQ(tried[k + 1] - tried[k], step) << c.name;
            EXPECT_EQ(tried[k + 2] - tried[k + 1], step) << c.name;
        }
        if (!c.trials.empty()) {
            EXPECT_EQ(tried, c.trials) << c.name;
        }
    }
}

// Four regions of 45 points along one row, each followed by three points
// without data, all on one smooth curve but for whole steps per region. The
// gaps start at 45, 93, 141 and 189; the first three are bridged.
struct RowMap {
    static constexpr int32_t RegionPoints = 45;
    static constexpr int32_t GapPoints = 3;
    static constexpr int32_t Regions = 4;
    static constexpr int32_t Width = Regions * (RegionPoints + GapPoints);
    static constexpr double Step = 100.0;

    // Region r carries id firstId + r.
    explicit RowMap(const std::vector<double>& stepsOff, int32_t firstId = 0)
        : window(Width, 1), workingCopy(Width, 1), ids(window.Geometry()), slice(Width), gaps(Width),
          profile(Width) {
        for (int32_t r = 0; r < Regions; ++r) {
            const int32_t first = r * (RegionPoints + GapPoints);
            regions.Add(RegionInfo(firstId + r, Window2D(first, 0, RegionPoints, 1)));
            for (int32_t c = first; c < first + RegionPoints; ++c) {
                ids.GetInternalWin()[0][c] = firstId + r;
                window[0][c] = workingCopy[0][c] = Surface(c) + stepsOff[static_cast<size_t>(r)] * Step;
            }
        }
        TakeSlice();
        int32_t firstGapStart = 0;
        EXPECT_TRUE(Connect::FindFirstGapStart(slice, firstGapStart).IsOk());
        Connect::ListGaps(slice, firstGapStart, gaps);
        Connect::RemoveGapsInsideOneRegion(slice, ids.GetInternalWin(), gaps);
    }

    static double Surface(int32_t column) { return 0.002 * (column - 90.0) * (column - 90.0) + 0.3 * column; }

    void TakeSlice() {
        slice.Clear();
        for (int32_t c = 0; c < Width; ++c) slice.Add(Point3D{double(c), 0.0, workingCopy[0][c]});
    }

    // Whole steps by which region r lies off the surface in `values`.
    static double StepsOff(const DataWindow2D<double>& values, int32_t r) {
        const int32_t c = r * (RegionPoints + GapPoints) + 7;
        return std::round((values[0][c] - Surface(c)) / Step);
    }

    DataMatrix2D<double> window;
    DataMatrix2D<double> workingCopy;
    RegionIdMatrix2D ids;
    RegionInfoArray regions;
    Array<Point3D> slice;
    Array<int32_t> gaps;
    Array<double> profile;
};

TEST(BridgeGaps, ShiftsEachFarRegionInBothWindowsAndKeepsShiftsBeforeAFailure) {
    Core::ArrayPolyFitter fitter = Connect::ProfileFitter();
    struct Case {
        const char* name;
        int32_t failingSlice;    // 1-based call of the slicer that fails; 0: none
        int32_t endlessSearch;   // 1-based gap whose search never settles; 0: none
        int32_t code;
        const char* unit;
        int32_t slicesTaken;
        std::vector<double> stepsOff;  // of regions 0..3 afterwards
        int32_t firstId;               // of region 0; the others follow
    };
    const Case cases[] = {
        {"all three bridged", 0, 0, 0, "ConnectSharedCode", 3, {0, 0, 0, 0}, 0},
        // A hand-made list whose ids are not the regions' places in it.
        {"all three bridged, ids 40 to 43", 0, 0, 0, "ConnectSharedCode", 3, {0, 0, 0, 0}, 40},
        {"new slice fails after the second gap", 2, 0, Status::ComputationFailure, "MatrixSlicer", 2,
         {0, 0, 0, 1}, 0},
        {"second search never settles", 0, 2, Status::ComputationFailure, "ConnectSharedCode", 1,
         {0, 0, 2, 1}, 0},
    };
    for (const Case& c : cases) {
        RowMap map({0, -1, 2, 1}, c.firstId);
        ASSERT_EQ(Entries(map.gaps), (std::vector<int32_t>{45, 48, 93, 96, 141, 144, 189, 0, 45})) << c.name;
        int32_t slicesTaken = 0;
        const Connect::SliceAgain sliceAgain = [&](Array<Point3D>&, const RegionInfo&) {
            ++slicesTaken;
            if (slicesTaken == c.failingSlice) return Status(0, Status::ComputationFailure, 1, "MatrixSlicer", "");
            map.TakeSlice();
            return Status(1, "MatrixSlicer", "");
        };
        const Connect::ProfileRms profileRms = [&](const Array<double>& profile) {
            if (slicesTaken + 1 == c.endlessSearch) return -profile[profile.GetSize() - 1];
            return Connect::FitGapProfile(fitter, profile);
        };
        const Status status = Connect::BridgeGaps({Connect::ShiftingIn(map.window, map.ids), map.workingCopy, map.ids, map.regions, RowMap::Step,
                                                   map.gaps, map.slice, map.profile, profileRms, sliceAgain});
        EXPECT_EQ(status.GetCode(), c.code) << c.name;
        EXPECT_STREQ(status.GetUnit(), c.unit) << c.name;
        EXPECT_EQ(slicesTaken, c.slicesTaken) << c.name;
        for (int32_t r = 0; r < RowMap::Regions; ++r) {
            const double expected = c.stepsOff[static_cast<size_t>(r)];
            EXPECT_EQ(RowMap::StepsOff(map.window, r), expected) << c.name << ", region " << r;
            EXPECT_EQ(RowMap::StepsOff(map.workingCopy, r), expected) << c.name << ", copy, region " << r;
        }
    }
}

TEST(BridgeGaps, ASpikeBesideTheGapIsRejectedNotFollowed) {
    // A glint of ten steps on the last point before the gap or the first
    // after it: fitted with the rest, it would pull the far region by as many
    // steps as it is high; the profile fit drops it beyond 3 sigma.
    for (int32_t spikeAt : {44, 48}) {
        RowMap map({0, -1, 0, 0});
        map.window[0][spikeAt] += 10 * RowMap::Step;
        map.workingCopy[0][spikeAt] += 10 * RowMap::Step;
        map.TakeSlice();
        Array<int32_t> gaps(5);
        for (int32_t entry : {45, 48, 93, 96, 45}) (void)gaps.Add(entry);
        Core::ArrayPolyFitter fitter = Connect::ProfileFitter();
        const Connect::ProfileRms profileRms = [&](const Array<double>& p) {
            return Connect::FitGapProfile(fitter, p);
        };
        const Connect::SliceAgain sliceAgain = [&](Array<Point3D>&, const RegionInfo&) {
            map.TakeSlice();
            return Status(1, "MatrixSlicer", "");
        };
        ASSERT_TRUE(Connect::BridgeGaps({Connect::ShiftingIn(map.window, map.ids), map.workingCopy, map.ids, map.regions, RowMap::Step, gaps,
                                         map.slice, map.profile, profileRms, sliceAgain})
                        .IsOk());
        EXPECT_EQ(RowMap::StepsOff(map.window, 1), 0.0) << "spike at " << spikeAt;
    }
}

TEST(BridgeGaps, WritesEachProfileEntryAndEachRms) {
    // Two regions: one gap bridged, the far region one step low, so the
    // search runs two rounds of three fits over spans of 82 points.
    std::vector<std::string> lines;
    Core::SetDiagnosticSink([](const char* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }, &lines);
    RowMap map({0, -1, 0, 0});
    // Keep only the first gap to bridge: regions 2 and 3 are left out.
    Array<int32_t> gaps(5);
    for (int32_t entry : {45, 48, 93, 96, 45}) (void)gaps.Add(entry);
    Core::ArrayPolyFitter fitter = Connect::ProfileFitter();
    const Connect::ProfileRms profileRms = [&](const Array<double>& p) { return Connect::FitGapProfile(fitter, p); };
    const Connect::SliceAgain sliceAgain = [&](Array<Point3D>&, const RegionInfo&) {
        map.TakeSlice();
        return Status(1, "MatrixSlicer", "");
    };
    const Status status = Connect::BridgeGaps({Connect::ShiftingIn(map.window, map.ids), map.workingCopy, map.ids, map.regions, RowMap::Step,
                                               gaps, map.slice, map.profile, profileRms, sliceAgain});
    Core::SetDiagnosticSink(nullptr, nullptr);
    ASSERT_TRUE(status.IsOk());
    EXPECT_EQ(RowMap::StepsOff(map.window, 1), 0.0);

    const int32_t entries = 82, fits = 6;
    ASSERT_EQ(lines.size(), static_cast<size_t>(fits * (entries + 1)));
    for (int32_t fit = 0; fit < fits; ++fit) {
        const size_t first = static_cast<size_t>(fit * (entries + 1));
        for (int32_t k = 0; k < entries; ++k) {
            const std::string& line = lines[first + static_cast<size_t>(k)];
            int entry = -1;
            double value = 0.0;
            ASSERT_EQ(std::sscanf(line.c_str(), "LEFT %d %lf", &entry, &value), 2) << line;
            EXPECT_EQ(entry, k);
            EXPECT_EQ(line, Printed("LEFT %d %.6f\n", entry, value));
        }
        const std::string& rmsLine = lines[first + entries];
        double rms = 0.0;
        ASSERT_EQ(std::sscanf(rmsLine.c_str(), "RMS = %lf", &rms), 1) << rmsLine;
        if (!std::isnan(rms)) {
            EXPECT_EQ(rmsLine, Printed("RMS = %.6f\n", rms));
        }
    }
    // Entry 0 is point 5, on the near side, at its value with six decimals.
    char expected[64];
    std::snprintf(expected, sizeof expected, "LEFT 0 %.6f\n", RowMap::Surface(5));
    EXPECT_EQ(lines[0], expected);
}

TEST(ConnectAcrossGaps, PreparationFailureComesBackUnchangedAndLeavesTheWindow) {
    // Two specks of two pixels: trimming leaves no pixel for the surface fit.
    DataMatrix2D<double> window(8, 8);
    window[1][1] = window[1][2] = 5.0;
    window[6][5] = window[6][6] = 7.0;
    const DataMatrix2D<double> before(window);
    RegionIdMatrix2D ids(window.Geometry());
    ids.GetInternalWin()[1][1] = ids.GetInternalWin()[1][2] = 0;
    ids.GetInternalWin()[6][5] = ids.GetInternalWin()[6][6] = 1;
    RegionInfoArray regions;
    regions.Add(RegionInfo(0, Window2D(1, 1, 2, 1)));
    regions.Add(RegionInfo(1, Window2D(5, 6, 2, 1)));
    const Status status = Connect::ConnectAcrossGaps(window, ids, regions, 10.0);
    EXPECT_EQ(status.GetCode(), Status::ComputationFailure);
    EXPECT_STRNE(status.GetUnit(), "ConnectSharedCode");
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(window[r][c], before[r][c]);
}

// A ring of one plane, radii 20 to 40 around (50, 50) in a 101 x 101 window,
// cut into quarters by a vertical and a horizontal vane three pixels wide,
// each quarter raised by its own whole steps; and, when asked, a stray valid
// pixel in two opposite corners of the frame.
struct CutRing {
    static constexpr double Step = 100.0;
    static double Plane(int32_t c, int32_t r) { return 500.0 + 2.0 * c - 3.0 * r; }
    static bool OnRing(int32_t c, int32_t r) {
        const double d = std::hypot(c - 50.0, r - 50.0);
        return d >= 20.0 && d <= 40.0 && std::abs(c - 50) > 1 && std::abs(r - 50) > 1;
    }

    // A hole of dust, 1.5 pixels in radius around (22, 40): on the slice
    // circle inside the first quarter, 11 points from a vane's crossing.
    static bool InDust(int32_t c, int32_t r) { return std::hypot(c - 22.0, r - 40.0) <= 1.5; }

    CutRing(const double (&raised)[4], bool straySpecks, bool dust = false)
        : window(101, 101), ids(window.Geometry()) {
        for (int32_t r = 0; r < 101; ++r)
            for (int32_t c = 0; c < 101; ++c)
                if (OnRing(c, r) && !(dust && InDust(c, r)))
                    window[r][c] = Plane(c, r) + raised[(c > 50 ? 1 : 0) + (r > 50 ? 2 : 0)] * Step;
        if (straySpecks) window[0][0] = window[100][100] = 7.0;
        EXPECT_TRUE(tsq::testkit::LabelRegions(window, ids, regions));
    }

    // Whether every pixel of the ring lies the same whole number of steps
    // off the plane.
    bool Joined() const {
        const double common = window[30][25] - Plane(25, 30);
        for (int32_t r = 0; r < 101; ++r)
            for (int32_t c = 0; c < 101; ++c)
                if (OnRing(c, r) && window[r][c] < DBL_MAX && window[r][c] - Plane(c, r) != common) return false;
        return std::fmod(common, Step) == 0.0;
    }

    // The profile entries without data that the second phase writes to the
    // diagnostics while it joins the ring.
    int32_t ProfileEntriesWithoutData() {
        std::vector<std::string> lines;
        Core::SetDiagnosticSink([](const char* text, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(text);
        }, &lines);
        const Status status = Connect::ConnectAcrossGaps(window, ids, regions, Step);
        Core::SetDiagnosticSink(nullptr, nullptr);
        EXPECT_TRUE(status.IsOk());
        int32_t withoutData = 0;
        for (const std::string& line : lines) {
            int entry = 0;
            double value = 0.0;
            if (std::sscanf(line.c_str(), "LEFT %d %lf", &entry, &value) == 2 && !(value < 1e300)) ++withoutData;
        }
        return withoutData;
    }

    DataMatrix2D<double> window;
    RegionIdMatrix2D ids;
    RegionInfoArray regions;
};

TEST(ConnectAcrossGaps, JoinsTheQuartersOfARingAndTrimsStraySpecksFirst) {
    // Two quarters a step off, as the first phase may leave them. Untrimmed,
    // the specks would set the slice radius halfway between the ring's inner
    // edge and the frame's corner, outside the ring, and nothing would join.
    const double raised[4] = {0.0, -1.0, 1.0, 0.0};
    for (bool straySpecks : {false, true}) {
        SCOPED_TRACE(straySpecks ? "with stray specks" : "without");
        CutRing ring(raised, straySpecks);
        ASSERT_EQ(ring.regions.GetSize(), straySpecks ? 6 : 4);
        const Status status = Connect::ConnectAcrossGaps(ring.window, ring.ids, ring.regions, CutRing::Step);
        EXPECT_EQ(status.GetCode(), 0);
        EXPECT_TRUE(ring.Joined());
        if (straySpecks) {
            EXPECT_EQ(ring.window[0][0], 7.0);
            EXPECT_EQ(ring.window[100][100], 7.0);
        }
    }
}

TEST(ConnectAcrossGaps, ReadsAHoleOfDustOnTheCircleAsDataOnceFilled) {
    // The profiles of the ring's gaps hold the vanes' points without data.
    // A hole of dust beside a vane, on the circle, is filled in the working
    // copy first: the profiles hold no more points without data than before.
    const double raised[4] = {0.0, -1.0, 1.0, 0.0};
    CutRing clean(raised, false), dusty(raised, false, true);
    const int32_t vanes = clean.ProfileEntriesWithoutData();
    ASSERT_GT(vanes, 0);
    EXPECT_EQ(dusty.ProfileEntriesWithoutData(), vanes);
    EXPECT_TRUE(dusty.Joined());
}

}  // namespace
