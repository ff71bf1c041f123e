#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

constexpr int32_t Size = 120;
constexpr int32_t Step = 1000;

// A 120 x 120 map of a smooth surface a few waves deep (1000 counts a wave),
// on a disc of radius 54 about (60, 60) that two vanes 6 px wide cut into
// four quarters. Two islands of its own surface: a 3 x 3 one inside the
// right-hand vane, 3 px from the quarters above and below it, and a 2 x 2 one
// in the top-left corner, far from any other data. Each island can be drawn
// a number of steps off. Pixels without data carry every no-data code in turn.
struct DrawnMap {
    static constexpr int32_t IslandRow = 59, IslandColumn = 94;
    static constexpr int32_t CornerRow = 2, CornerColumn = 2;

    std::vector<int32_t> pixels;

    explicit DrawnMap(int32_t islandSteps = 0, int32_t cornerSteps = 0, bool withCorner = false)
        : pixels(static_cast<size_t>(Size) * Size) {
        for (int32_t r = 0; r < Size; ++r)
            for (int32_t c = 0; c < Size; ++c) {
                const bool island = r >= IslandRow && r < IslandRow + 3 && c >= IslandColumn && c < IslandColumn + 3;
                const bool corner = withCorner && r >= CornerRow && r < CornerRow + 2 && c >= CornerColumn &&
                                    c < CornerColumn + 2;
                const double dr = r - 59.5, dc = c - 59.5;
                const bool onDisc = dr * dr + dc * dc <= 54.0 * 54.0;
                const bool onVane = std::fabs(dr) < 3.0 || std::fabs(dc) < 3.0;
                int32_t& p = pixels[static_cast<size_t>(r) * Size + c];
                if (!(island || corner || (onDisc && !onVane))) {
                    p = TSQ_INVALID_PHASE + (r + c) % 8;
                    continue;
                }
                p = Surface(r, c) + (island ? islandSteps * Step : 0) + (corner ? cornerSteps * Step : 0);
            }
    }

    // Waves of tilt, power, astigmatism and coma, a piston far from zero, and
    // a scatter of a few counts.
    static int32_t Surface(int32_t r, int32_t c) {
        const double x = (c - 59.5) / 54.0, y = (r - 59.5) / 54.0;
        const double waves = 2.0 * x - 1.2 * y + 1.5 * (x * x + y * y) - 0.8 * x * y + 0.6 * x * x * x - 0.4 * y * y * x;
        return 5000000 + static_cast<int32_t>(std::lround(waves * Step)) + (r * 31 + c * 17) % 7 - 3;
    }

    PhaseMapRecord Record() { return tsq::testkit::RecordOf(pixels, Size, Size); }
};

std::vector<TsqRegionReport> Check(PhaseMapRecord record, int32_t step) {
    int32_t count = -1;
    EXPECT_EQ(tsq_check_regions(&record, step, nullptr, 0, &count), TSQ_REFINE_REPORTS_TOO_SMALL);
    std::vector<TsqRegionReport> reports(static_cast<size_t>(count));
    EXPECT_EQ(tsq_check_regions(&record, step, reports.data(), count, &count), TSQ_REFINE_OK);
    EXPECT_EQ(count, static_cast<int32_t>(reports.size()));
    return reports;
}

const TsqRegionReport& RegionAt(const std::vector<TsqRegionReport>& reports, int32_t row, int32_t column) {
    for (const TsqRegionReport& r : reports)
        if (r.first_row == row && r.first_column == column) return r;
    ADD_FAILURE() << "no region starts at row " << row << ", column " << column;
    return reports.front();
}

bool RightAsItStands(const TsqRegionReport& r) {
    return r.state == TSQ_REGION_JOINED && r.doubtful == 0 && std::round(r.offset_steps) == 0.0;
}

std::vector<int32_t> Normalised(std::vector<int32_t> pixels) {
    for (int32_t& p : pixels)
        if (p >= TSQ_INVALID_PHASE) p = TSQ_INVALID_PHASE;
    return pixels;
}

}  // namespace

TEST(RefineCheck, FlagsAndMovesASmallRegionOneStepOff) {
    DrawnMap map(1);
    const std::vector<TsqRegionReport> reports = Check(map.Record(), Step);
    ASSERT_EQ(reports.size(), 5u);  // four quarters and the island
    for (size_t k = 0; k < reports.size(); ++k) {
        EXPECT_EQ(reports[k].id, static_cast<int32_t>(k));
        EXPECT_EQ(reports[k].doubtful, reports[k].state == TSQ_REGION_DOUBTFUL ? 1 : 0);
    }
    const TsqRegionReport& island = RegionAt(reports, DrawnMap::IslandRow, DrawnMap::IslandColumn);
    EXPECT_EQ(island.pixels, 9);
    EXPECT_NEAR(island.offset_steps, 1.0, 0.1);
    EXPECT_EQ(island.doubtful, 0);
    EXPECT_EQ(island.state, TSQ_REGION_OFF);
    EXPECT_GT(island.confidence, 0.999);
    for (const TsqRegionReport& r : reports)
        if (&r != &island) {
            EXPECT_TRUE(RightAsItStands(r)) << "region " << r.id << " at " << r.offset_steps;
        }

    PhaseMapRecord record = map.Record();
    int32_t moved = -1;
    ASSERT_EQ(tsq_refine_regions(&record, Step, &moved), TSQ_REFINE_OK);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(map.pixels, Normalised(DrawnMap(0).pixels));
    for (const TsqRegionReport& r : Check(map.Record(), Step)) EXPECT_TRUE(RightAsItStands(r)) << r.id;
}

// Six sectors of nearly the same size, split by vanes 4 px wide; the first
// (0 to 61 degrees) is the largest. Sectors can be drawn a number of steps
// off.
std::vector<int32_t> SixSectors(const int32_t (&steps)[6]) {
    constexpr int32_t Side = 160;
    constexpr double Pi = 3.14159265358979323846;
    const double vanes[6] = {0.0, 61.0, 120.0, 180.0, 240.0, 300.0};
    std::vector<int32_t> pixels(static_cast<size_t>(Side) * Side, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Side; ++c) {
            const double dr = r - 79.5, dc = c - 79.5;
            if (dr * dr + dc * dc > 70.0 * 70.0 || dr * dr + dc * dc < 12.0 * 12.0) continue;
            int32_t sector = -1;
            bool onVane = false;
            double angle = std::atan2(dr, dc) * 180.0 / Pi;
            if (angle < 0.0) angle += 360.0;
            for (int32_t v = 0; v < 6; ++v) {
                const double a = vanes[v] * Pi / 180.0;
                const double along = dc * std::cos(a) + dr * std::sin(a), across = -dc * std::sin(a) + dr * std::cos(a);
                if (along >= 0.0 && std::fabs(across) <= 2.0) onVane = true;
                if (angle >= vanes[v]) sector = v;
            }
            if (onVane) continue;
            const double x = dc / 70.0, y = dr / 70.0;
            const double waves = 1.5 * x - 0.7 * y + 1.2 * (x * x + y * y) - 0.5 * x * y + 0.4 * x * x * x;
            pixels[static_cast<size_t>(r) * Side + c] = 200000 + static_cast<int32_t>(std::lround(waves * Step)) +
                                                        steps[sector] * Step + (r * 31 + c * 17) % 7 - 3;
        }
    return pixels;
}

// Four sectors of a 160 px disc about a central hole, split by vanes 4 px
// wide, over a surface of `waves` (x, y on the unit disc), at `step` counts
// a wave, each sector a number of steps off.
std::vector<int32_t> FourSectors(double (*waves)(double, double), int32_t step, const int32_t (&steps)[4]) {
    constexpr int32_t Side = 160;
    std::vector<int32_t> pixels(static_cast<size_t>(Side) * Side, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Side; ++c) {
            const double dr = r - 79.5, dc = c - 79.5;
            if (dr * dr + dc * dc > 75.0 * 75.0 || dr * dr + dc * dc < 15.0 * 15.0) continue;
            if (std::fabs(dr - dc) < 2.9 || std::fabs(dr + dc) < 2.9) continue;
            const int32_t sector = dr > std::fabs(dc) ? 0 : dr < -std::fabs(dc) ? 1 : dc > 0.0 ? 2 : 3;
            pixels[static_cast<size_t>(r) * Side + c] =
                100000 + static_cast<int32_t>(std::lround(waves(dc / 75.0, dr / 75.0) * step)) + steps[sector] * step;
        }
    return pixels;
}

// Radial order 8 on top of the low orders, a few waves of each: a surface
// of degree 6 leaves a third of a step of it in the sectors' pistons.
double OrderEight(double x, double y) {
    const double r2 = x * x + y * y;
    return 2.0 * x - 1.0 * y + 1.5 * r2 + 1.2 * (70.0 * r2 * r2 * r2 * r2 - 140.0 * r2 * r2 * r2 + 90.0 * r2 * r2 -
                                                 20.0 * r2 + 1.0) +
           0.8 * (x * x * x * x - 6.0 * x * x * y * y + y * y * y * y) * (9.0 * r2 * r2 - 8.0 * r2);
}

// Mid-frequency polishing error: ripples of 14 to 31 cycles across the
// aperture, 0.12 waves RMS in all, on a low-order figure.
double MidFrequency(double x, double y) {
    return 1.4 * x + 0.9 * (x * x + y * y) + 0.10 * std::sin(44.0 * x + 9.0 * y + 0.3) +
           0.09 * std::sin(-21.0 * x + 57.0 * y + 1.1) + 0.07 * std::sin(70.0 * x - 66.0 * y + 2.0) +
           0.06 * std::sin(97.0 * y - 12.0 * x + 0.7);
}

// Smooth and tens of waves deep, for the maps whose step is one count a
// wave: rounding to whole waves leaves a sawtooth that averages out over
// many fringes and not over a few.
double LowOrders(double x, double y) { return 18.0 * x - 12.0 * y + 24.0 * (x * x + y * y) - 9.0 * x * y; }

// Maps on which the surface is hard to follow or the step is coarse, with
// their sectors at their levels and again with some sectors a step or two
// off: every sector joined with confidence, or off by what it was drawn,
// and the refine puts them all back.
TEST(RefineCheck, HardSurfacesAndCoarseStepsAreJoinedWithConfidence) {
    struct Case {
        const char* name;
        double (*waves)(double, double);
        int32_t step;
    };
    const Case cases[] = {{"radial order 8", OrderEight, 1000},
                          {"mid-frequency ripple", MidFrequency, 500},
                          {"one count a wave", LowOrders, 1}};
    for (const Case& test : cases)
        for (const auto& steps : {std::array<int32_t, 4>{0, 0, 0, 0}, std::array<int32_t, 4>{0, 1, -2, 0}}) {
            const int32_t drawn[4] = {steps[0], steps[1], steps[2], steps[3]};
            std::vector<int32_t> pixels = FourSectors(test.waves, test.step, drawn);
            const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, 160, 160);
            const std::vector<TsqRegionReport> reports = Check(record, test.step);
            ASSERT_EQ(reports.size(), 4u) << test.name;
            for (const TsqRegionReport& r : reports) {
                EXPECT_NE(r.state, TSQ_REGION_DOUBTFUL) << test.name << ": region " << r.id << " at " << r.offset_steps;
                EXPECT_GE(r.confidence, 0.99) << test.name << ": region " << r.id;
            }
            PhaseMapRecord refined = tsq::testkit::RecordOf(pixels, 160, 160);
            int32_t moved = -1;
            ASSERT_EQ(tsq_refine_regions(&refined, test.step, &moved), TSQ_REFINE_OK);
            EXPECT_EQ(pixels, Normalised(FourSectors(test.waves, test.step, {0, 0, 0, 0}))) << test.name;
        }
}

// The largest region is one of the two the call left a step off: the four
// others, which agree, hold more pixels and set the level, and the refine
// moves the two, the largest among them.
TEST(RefineCheck, TheLevelMostRegionsAgreeOnWinsOverTheLargestRegion) {
    constexpr int32_t Side = 160;
    std::vector<int32_t> pixels = SixSectors({1, 0, 0, 1, 0, 0});
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Side, Side);
    const std::vector<TsqRegionReport> reports = Check(record, Step);
    ASSERT_EQ(reports.size(), 6u);
    int32_t off = 0;
    for (const TsqRegionReport& r : reports) {
        EXPECT_NE(r.state, TSQ_REGION_DOUBTFUL) << r.id << " at " << r.offset_steps;
        if (r.state == TSQ_REGION_OFF) {
            EXPECT_NEAR(r.offset_steps, 1.0, 0.1);
            ++off;
        }
    }
    EXPECT_EQ(off, 2);
    PhaseMapRecord refined = tsq::testkit::RecordOf(pixels, Side, Side);
    int32_t moved = -1;
    ASSERT_EQ(tsq_refine_regions(&refined, Step, &moved), TSQ_REFINE_OK);
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(pixels, Normalised(SixSectors({0, 0, 0, 0, 0, 0})));
}

TEST(RefineCheck, AJoinedMapIsRightAndStaysAsItIs) {
    DrawnMap map;
    for (const TsqRegionReport& r : Check(map.Record(), Step)) {
        EXPECT_TRUE(RightAsItStands(r)) << "region " << r.id << " at " << r.offset_steps;
        EXPECT_GT(r.confidence, 0.9);
    }
    PhaseMapRecord record = map.Record();
    int32_t moved = -1;
    ASSERT_EQ(tsq_refine_regions(&record, Step, &moved), TSQ_REFINE_OK);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(map.pixels, Normalised(DrawnMap().pixels));
}

TEST(RefineCheck, ARegionWithNoDataNearItIsDoubtfulAndNeverMoves) {
    // Three steps off, and nothing near it to say so.
    DrawnMap map(0, 3, true);
    const std::vector<TsqRegionReport> reports = Check(map.Record(), Step);
    const TsqRegionReport& corner = RegionAt(reports, DrawnMap::CornerRow, DrawnMap::CornerColumn);
    EXPECT_EQ(corner.id, 0);
    EXPECT_EQ(corner.doubtful, 1);
    EXPECT_EQ(corner.state, TSQ_REGION_DOUBTFUL);
    EXPECT_TRUE(std::isnan(corner.offset_steps));
    EXPECT_EQ(corner.confidence, 0.0);

    PhaseMapRecord record = map.Record();
    int32_t moved = -1;
    ASSERT_EQ(tsq_refine_regions(&record, Step, &moved), TSQ_REFINE_OK);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(map.pixels, Normalised(DrawnMap(0, 3, true).pixels));
}

TEST(RefineCheck, AStepOfZeroPlacesNothing) {
    DrawnMap map(1);
    for (const TsqRegionReport& r : Check(map.Record(), 0)) {
        EXPECT_EQ(r.doubtful, 1);
        EXPECT_EQ(r.state, TSQ_REGION_DOUBTFUL);
        EXPECT_TRUE(std::isnan(r.offset_steps));
        EXPECT_EQ(r.confidence, 0.0);
    }
    PhaseMapRecord record = map.Record();
    int32_t moved = -1;
    ASSERT_EQ(tsq_refine_regions(&record, 0, &moved), TSQ_REFINE_OK);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(map.pixels, Normalised(DrawnMap(1).pixels));
}

TEST(RefineEntryPoints, BadInputGetsItsCodeAndTouchesNothing) {
    DrawnMap map(1);
    const std::vector<int32_t> before = map.pixels;
    const PhaseMapRecord good = map.Record();
    PhaseMapRecord negativeWidth = good, negativeHeight = good, noData = good;
    negativeWidth.width = -1;
    negativeHeight.height = INT16_MIN;
    noData.data = nullptr;
    TsqRegionReport sentinel;
    std::memset(&sentinel, 0xA5, sizeof sentinel);

    struct Case {
        const char* what;
        const PhaseMapRecord* map;
        bool withReports;
        int32_t capacity;
        bool withCount;
        int check;
        int refine;
    } cases[] = {
        {"no record", nullptr, true, 8, true, TSQ_REFINE_NULL_ARGUMENT, TSQ_REFINE_NULL_ARGUMENT},
        {"no count or moved", &good, true, 8, false, TSQ_REFINE_NULL_ARGUMENT, TSQ_REFINE_NULL_ARGUMENT},
        {"no data", &noData, true, 8, true, TSQ_REFINE_NULL_ARGUMENT, TSQ_REFINE_NULL_ARGUMENT},
        {"negative width", &negativeWidth, true, 8, true, TSQ_REFINE_BAD_SIZE, TSQ_REFINE_BAD_SIZE},
        {"negative height", &negativeHeight, true, 8, true, TSQ_REFINE_BAD_SIZE, TSQ_REFINE_BAD_SIZE},
        {"negative capacity", &good, true, -1, true, TSQ_REFINE_BAD_SIZE, TSQ_REFINE_OK},
        {"capacity without reports", &good, false, 8, true, TSQ_REFINE_NULL_ARGUMENT, TSQ_REFINE_OK},
        {"capacity INT32_MIN", &good, true, INT32_MIN, true, TSQ_REFINE_BAD_SIZE, TSQ_REFINE_OK},
    };
    for (const Case& c : cases) {
        if (c.refine != TSQ_REFINE_OK) {
            std::vector<TsqRegionReport> reports(8, sentinel);
            int32_t count = 12345;
            const int code = tsq_check_regions(c.map, Step, c.withReports ? reports.data() : nullptr, c.capacity,
                                               c.withCount ? &count : nullptr);
            EXPECT_EQ(code, c.check) << c.what;
            EXPECT_EQ(count, 12345) << c.what;
            EXPECT_EQ(std::memcmp(&reports[0], &sentinel, sizeof sentinel), 0) << c.what;
            int32_t moved = 12345;
            PhaseMapRecord* writable = const_cast<PhaseMapRecord*>(c.map);
            EXPECT_EQ(tsq_refine_regions(writable, Step, c.withCount ? &moved : nullptr), c.refine) << c.what;
            if (c.withCount) {
                EXPECT_EQ(moved, 0) << c.what;
            }
        } else {
            std::vector<TsqRegionReport> reports(8, sentinel);
            int32_t count = 12345;
            EXPECT_EQ(tsq_check_regions(c.map, Step, c.withReports ? reports.data() : nullptr, c.capacity, &count),
                      c.check)
                << c.what;
            EXPECT_EQ(count, 12345) << c.what;
        }
        EXPECT_EQ(map.pixels, before) << c.what;
    }
}

TEST(RefineEntryPoints, TooFewReportsSayHowManyAndWriteNothingElse) {
    DrawnMap map(1);
    TsqRegionReport sentinel;
    std::memset(&sentinel, 0x5A, sizeof sentinel);
    std::vector<TsqRegionReport> reports(4, sentinel);
    int32_t count = -1;
    const PhaseMapRecord record = map.Record();
    EXPECT_EQ(tsq_check_regions(&record, Step, reports.data(), 4, &count), TSQ_REFINE_REPORTS_TOO_SMALL);
    EXPECT_EQ(count, 5);
    for (const TsqRegionReport& r : reports) EXPECT_EQ(std::memcmp(&r, &sentinel, sizeof sentinel), 0);
}

TEST(RefineEntryPoints, AValueOutsideTheOutputRangeLeavesTheArrayAsItWas) {
    DrawnMap map(1);
    map.pixels[static_cast<size_t>(30) * Size + 30] = TSQ_OUTPUT_MAX + 1;
    const std::vector<int32_t> before = map.pixels;
    PhaseMapRecord record = map.Record();
    int32_t moved = -1;
    EXPECT_EQ(tsq_refine_regions(&record, Step, &moved), TSQ_REFINE_OUT_OF_RANGE);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(map.pixels, before);
}

// Maps and steps no host should send: every call returns one of the codes,
// the largest region is the reference at offset 0 whenever the step can place
// anything, and a failing refine leaves the array exactly as it was.
TEST(RefineEntryPoints, HostileMapsAndStepsGetAnAnswer) {
    struct HostileMap {
        std::vector<int32_t> pixels;
        int32_t width, height;
    };
    std::vector<HostileMap> maps;
    std::vector<int32_t> checkerboard(64 * 64);
    for (size_t i = 0; i < checkerboard.size(); ++i)
        checkerboard[i] = ((i / 64 + i % 64) % 2) ? TSQ_INVALID_PHASE : static_cast<int32_t>(i * 7919);
    maps.push_back({checkerboard, 64, 64});
    std::vector<int32_t> extremes(64 * 64);
    for (size_t i = 0; i < extremes.size(); ++i)
        extremes[i] = i % 3 == 0 ? INT32_MIN : i % 3 == 1 ? TSQ_INVALID_PHASE - 1 : TSQ_INVALID_PHASE;
    maps.push_back({extremes, 64, 64});
    maps.push_back({std::vector<int32_t>(64 * 64, TSQ_INVALID_PHASE + 7), 64, 64});
    maps.push_back({DrawnMap(1).pixels, Size, Size});
    // One row: no surface can be fitted across it, yet the reference stands.
    std::vector<int32_t> row(18);
    for (size_t i = 0; i < row.size(); ++i) row[i] = i == 9 ? TSQ_INVALID_PHASE : static_cast<int32_t>(3 * i);
    maps.push_back({row, 18, 1});
    const int32_t steps[] = {INT32_MIN, -256, -1, 1, 7, INT32_MAX};
    for (size_t m = 0; m < maps.size(); ++m)
        for (int32_t step : steps) {
            std::vector<int32_t> pixels = maps[m].pixels;
            PhaseMapRecord record = tsq::testkit::RecordOf(pixels, maps[m].width, maps[m].height);
            int32_t count = 0;
            const int asked = tsq_check_regions(&record, step, nullptr, 0, &count);
            EXPECT_TRUE(asked == TSQ_REFINE_OK || asked == TSQ_REFINE_REPORTS_TOO_SMALL) << m << " " << step;
            std::vector<TsqRegionReport> reports(static_cast<size_t>(count));
            EXPECT_EQ(tsq_check_regions(&record, step, reports.data(), count, &count), TSQ_REFINE_OK);
            const TsqRegionReport* largest = nullptr;
            for (const TsqRegionReport& r : reports) {
                EXPECT_TRUE(r.confidence >= 0.0 && r.confidence <= 1.0) << m << " " << step;
                EXPECT_TRUE(r.doubtful == 0 || r.doubtful == 1);
                if (largest == nullptr || r.pixels > largest->pixels) largest = &r;
            }
            if (largest != nullptr) {
                // At the level, at most the fraction the others put it off.
                EXPECT_TRUE(std::fabs(largest->offset_steps) < 0.5) << m << " " << step;
                EXPECT_EQ(largest->doubtful, 0) << m << " " << step;
            }
            int32_t moved = -1;
            const int code = tsq_refine_regions(&record, step, &moved);
            EXPECT_TRUE(code == TSQ_REFINE_OK || code == TSQ_REFINE_OUT_OF_RANGE) << m << " " << step;
            if (code != TSQ_REFINE_OK) {
                EXPECT_EQ(pixels, maps[m].pixels);
            }
        }
    // No pixels at all.
    PhaseMapRecord empty{};
    empty.width = 0;
    empty.height = 5;
    int32_t count = -1, moved = -1;
    EXPECT_EQ(tsq_check_regions(&empty, Step, nullptr, 0, &count), TSQ_REFINE_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tsq_refine_regions(&empty, Step, &moved), TSQ_REFINE_OK);
    EXPECT_EQ(moved, 0);
}

TEST(RefineEntryPoints, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    for (int code = TSQ_REFINE_OK; code <= TSQ_REFINE_INTERNAL; ++code) texts.insert(tsq_refine_error_text(code));
    EXPECT_EQ(texts.size(), 7u);
    EXPECT_STREQ(tsq_refine_error_text(TSQ_REFINE_OK), "ok");
    EXPECT_STREQ(tsq_refine_error_text(-1), "unknown result code");
    EXPECT_STREQ(tsq_refine_error_text(INT32_MIN), "unknown result code");
}
