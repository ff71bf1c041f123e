// The record layer: the call, the check and the tool take a host's map in
// and label it through one piece of code, so they see the same regions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Refine/LabelledMap.h"
#include "host/ImportedRecord.h"
#include "host/RecordRegions.h"
#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

constexpr int32_t Step = 1000;
constexpr int32_t OtherCode = TSQ_INVALID_PHASE + 2;

// Letters are measured pixels, one letter a region; '#' is the no-data code
// itself and '%' another code above it. Two regions of a single pixel (c
// and d) stand among the codes, and the code itself is all that parts a
// from b and d from e.
const std::vector<std::string> Grid = {
    "aa#bb%c",
    "aa#bb##",
    "#######",
    "d#eeeee",
    "#%eeeee",
};
constexpr int32_t Width = 7, Height = 5;

struct Region {
    int64_t pixels;
    int32_t firstRow, firstColumn;
};
// In raster order of first pixel: a, b, c, d, e.
const std::vector<Region> Expected = {{4, 0, 0}, {4, 0, 3}, {1, 0, 6}, {1, 3, 0}, {10, 3, 2}};

std::vector<int32_t> Pixels() {
    std::vector<int32_t> pixels;
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c) {
            const char cell = Grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
            pixels.push_back(cell == '#' ? TSQ_INVALID_PHASE : cell == '%' ? OtherCode : 100 * r + 7 * c);
        }
    return pixels;
}

int32_t RegionOf(char cell) { return cell == '#' || cell == '%' ? -1 : cell - 'a'; }

TEST(RecordLayer, TheCheckReportsTheRegionsTheCallLabels) {
    std::vector<int32_t> pixels = Pixels();
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
    std::vector<TsqRegionReport> reports(8);
    int32_t count = 0;
    ASSERT_EQ(tsq_check_regions(&record, Step, reports.data(), 8, &count), TSQ_REFINE_OK);
    ASSERT_EQ(count, static_cast<int32_t>(Expected.size()));
    for (int32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(reports[static_cast<size_t>(k)].id, k);
        EXPECT_EQ(reports[static_cast<size_t>(k)].pixels, Expected[static_cast<size_t>(k)].pixels);
        EXPECT_EQ(reports[static_cast<size_t>(k)].first_row, Expected[static_cast<size_t>(k)].firstRow);
        EXPECT_EQ(reports[static_cast<size_t>(k)].first_column, Expected[static_cast<size_t>(k)].firstColumn);
    }
    EXPECT_EQ(pixels, Pixels());  // the check never writes
}

TEST(RecordLayer, TheToolsRegionsAreTheCallsPixelForPixel) {
    std::vector<int32_t> pixels = Pixels();
    Velmor::Metrology::Analysis::Host::RecordRegions found;
    ASSERT_TRUE(Velmor::Metrology::Analysis::Host::FindRecordRegions(
        tsq::testkit::RecordOf(pixels, Width, Height), found));
    ASSERT_EQ(found.ids.size(), pixels.size());
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c)
            EXPECT_EQ(found.ids[static_cast<size_t>(r * Width + c)],
                      RegionOf(Grid[static_cast<size_t>(r)][static_cast<size_t>(c)]))
                << "row " << r << ", column " << c;
    ASSERT_EQ(found.regions.size(), Expected.size());
    for (size_t k = 0; k < Expected.size(); ++k) {
        EXPECT_EQ(found.regions[k].pixels, Expected[k].pixels) << k;
        EXPECT_EQ(found.regions[k].firstPixel,
                  static_cast<size_t>(Expected[k].firstRow * Width + Expected[k].firstColumn)) << k;
    }
    std::vector<int32_t> none;
    EXPECT_FALSE(Velmor::Metrology::Analysis::Host::FindRecordRegions(tsq::testkit::RecordOf(none, -1, 2), found));
}

// A record of no cells is taken in with no regions; one of negative size is
// neither taken in nor labelled.
TEST(RecordLayer, EmptyAndNegativeRecords) {
    std::vector<int32_t> pixels(5, 0);
    Velmor::Metrology::Analysis::Host::RecordRegions found;
    ASSERT_TRUE(Velmor::Metrology::Analysis::Host::FindRecordRegions(tsq::testkit::RecordOf(pixels, 0, 5), found));
    EXPECT_TRUE(found.ids.empty());
    EXPECT_TRUE(found.regions.empty());
    const Velmor::Metrology::Analysis::Host::ImportedRecord negative(tsq::testkit::RecordOf(pixels, -1, 5));
    EXPECT_FALSE(negative.imported);
    EXPECT_FALSE(negative.labelled);
    EXPECT_FALSE(Velmor::Metrology::Analysis::Host::FindRecordRegions(tsq::testkit::RecordOf(pixels, -1, 5), found));
}

TEST(RecordLayer, TheCallAndTheRefineWriteBackByTheSameRules) {
    for (const bool refine : {false, true}) {
        SCOPED_TRACE(refine ? "refine" : "call");
        std::vector<int32_t> pixels = Pixels();
        PhaseMapRecord record = tsq::testkit::RecordOf(pixels, Width, Height);
        int32_t moved = 0;
        ASSERT_TRUE(refine ? tsq_refine_regions(&record, Step, &moved) == TSQ_REFINE_OK
                           : tsq_connect_spider(&record, Step));
        const std::vector<int32_t> before = Pixels();
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (before[i] >= TSQ_INVALID_PHASE) {
                EXPECT_EQ(pixels[i], TSQ_INVALID_PHASE) << i;
            } else {
                EXPECT_EQ((pixels[i] - before[i]) % Step, 0) << i;
            }
        }
        // A value past the output range: refused, and nothing written.
        std::vector<int32_t> high = Pixels();
        high[0] = TSQ_OUTPUT_MAX + 1;
        const std::vector<int32_t> given = high;
        PhaseMapRecord highRecord = tsq::testkit::RecordOf(high, Width, Height);
        EXPECT_FALSE(refine ? tsq_refine_regions(&highRecord, Step, &moved) == TSQ_REFINE_OK
                            : tsq_connect_spider(&highRecord, Step));
        EXPECT_EQ(high, given);
    }
}

// The check's blocks hold about 2048 samples of the regions' pixels, their
// boxes bounding those from above; however few the pixels, the frame has at
// most 2^20 blocks.
TEST(RecordLayer, TheChecksBlocksAreSizedByTheRegionsAndBoundedByTheFrame) {
    namespace Refine = Velmor::Metrology::Analysis::Refine;
    struct Case {
        const char* name;
        int32_t side, valid;  // a side x side frame, its top-left valid x valid pixels valid
        int32_t block;
    };
    const Case cases[] = {
        {"a full 256 x 256 map: ceil(sqrt(65536 / 2048))", 256, 256, 6},
        {"four pixels of 2048 x 2048: ceil(sqrt(2048^2 / 2^20))", 2048, 2, 2},
        {"a small full map", 40, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> pixels(static_cast<size_t>(c.side) * static_cast<size_t>(c.side), TSQ_INVALID_PHASE);
        for (int32_t r = 0; r < c.valid; ++r)
            for (int32_t col = 0; col < c.valid; ++col) pixels[static_cast<size_t>(r * c.side + col)] = r + col;
        Refine::LabelledMap labelled(tsq::testkit::RecordOf(pixels, c.side, c.side));
        ASSERT_TRUE(labelled.Labelled());
        EXPECT_EQ(labelled.Samples().BlockSize(), c.block);
    }
}

}  // namespace
