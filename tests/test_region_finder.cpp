#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/DataMatrix2D.h"
#include "core/RegionFinderConnected.h"
#include "core/RunGroups.h"
#include "testkit/ReferenceLabels.h"

using namespace Velmor::Metrology::Analysis::Core;

namespace {

// Leftover ids from an earlier use of the matrix; the labeller must overwrite
// every one of them.
constexpr int32_t StaleId = 5;

// The expected result of one labelling: an id per pixel (row by row) and the
// listed regions in order.
struct Labelling {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<int32_t> Ids;
    std::vector<RegionInfo> Regions;
};

// Rows separated by spaces. '.' is no data; 'a', 'b', ... are the pixels of
// regions 0, 1, ...; '+' is data in a region too small to be listed.
std::vector<std::string> Rows(const std::string& art) {
    std::vector<std::string> rows(1);
    for (char ch : art) {
        if (ch == ' ')
            rows.emplace_back();
        else
            rows.back() += ch;
    }
    return rows;
}

DataMatrix2D<double> CellsFromArt(const std::string& art) {
    const std::vector<std::string> rows = Rows(art);
    const auto width = static_cast<int32_t>(rows[0].size());
    const auto height = static_cast<int32_t>(rows.size());
    DataMatrix2D<double> cells(width, height);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            cells[r][c] = rows[r][c] == '.' ? DBL_MAX : -3.5 + r - 2.0 * c;
    return cells;
}

Labelling LabellingFromArt(const std::string& art, int32_t firstColumn = 0, int32_t firstRow = 0) {
    const std::vector<std::string> rows = Rows(art);
    Labelling expected;
    expected.Width = static_cast<int32_t>(rows[0].size());
    expected.Height = static_cast<int32_t>(rows.size());
    for (int32_t r = 0; r < expected.Height; ++r)
        for (int32_t c = 0; c < expected.Width; ++c) {
            const char ch = rows[r][c];
            const bool listed = ch >= 'a' && ch <= 'z';
            expected.Ids.push_back(listed ? ch - 'a' : NoRegionId);
            if (!listed) continue;
            const size_t id = static_cast<size_t>(ch - 'a');
            if (expected.Regions.size() <= id) expected.Regions.resize(id + 1);
            Window2D& w = expected.Regions[id].Window;
            expected.Regions[id].Id = static_cast<int32_t>(id);
            if (w.IsEmpty()) {
                w = Window2D(firstColumn + c, firstRow + r, 1, 1);
                continue;
            }
            const int32_t left = std::min(w.FirstColumn, firstColumn + c);
            const int32_t right = std::max(w.EndColumn, firstColumn + c + 1);
            w = Window2D(left, w.FirstRow, right - left, firstRow + r + 1 - w.FirstRow);
        }
    return expected;
}

void ExpectLabelling(const RegionFinderConnected& finder, RegionIdMatrix2D& ids,
                     const RegionInfoArray& regions, const Labelling& expected) {
    ASSERT_EQ(finder.GetStatus().GetCode(), Status::Success);
    const DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    for (int32_t r = 0; r < expected.Height; ++r)
        for (int32_t c = 0; c < expected.Width; ++c)
            ASSERT_EQ(idWindow[r][c], expected.Ids[static_cast<size_t>(r * expected.Width + c)])
                << "column " << c << ", row " << r;
    ASSERT_EQ(regions.GetSize(), static_cast<int32_t>(expected.Regions.size()));
    for (int32_t i = 0; i < regions.GetSize(); ++i) {
        const RegionInfo& got = regions[i];
        const RegionInfo& want = expected.Regions[static_cast<size_t>(i)];
        EXPECT_EQ(got.Id, want.Id) << "region " << i;
        EXPECT_EQ(got.Window.FirstColumn, want.Window.FirstColumn) << "region " << i;
        EXPECT_EQ(got.Window.FirstRow, want.Window.FirstRow) << "region " << i;
        EXPECT_EQ(got.Window.Width, want.Window.Width) << "region " << i;
        EXPECT_EQ(got.Window.Height, want.Window.Height) << "region " << i;
        EXPECT_EQ(got.Window.EndColumn, want.Window.EndColumn) << "region " << i;
        EXPECT_EQ(got.Window.EndRow, want.Window.EndRow) << "region " << i;
        EXPECT_EQ(got.Window.CellCount, want.Window.CellCount) << "region " << i;
    }
}

// Labels `cells` into ids that hold stale values beforehand.
void Label(RegionFinderConnected& finder, const DataWindow2D<double>& cells, RegionIdMatrix2D& ids,
           RegionInfoArray& regions) {
    DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    for (int32_t r = 0; r < idWindow.Height; ++r)
        for (int32_t c = 0; c < idWindow.Width; ++c) idWindow[r][c] = StaleId;
    finder.SetMatrix(cells);
    finder.MakeRegions(ids, regions);
}

// The reference: the generator's flood fill, then the small regions dropped
// and the rest renumbered.
Labelling FloodFill(const DataWindow2D<double>& cells, int32_t minimumSize) {
    const tsq::testkit::ReferenceLabels reference = tsq::testkit::LabelByFloodFill(cells);
    Labelling expected;
    expected.Width = cells.Width;
    expected.Height = cells.Height;
    std::vector<int32_t> listedId(reference.regions.size(), NoRegionId);
    for (size_t i = 0; i < reference.regions.size(); ++i) {
        if (reference.sizes[i] < minimumSize) continue;
        listedId[i] = static_cast<int32_t>(expected.Regions.size());
        expected.Regions.emplace_back(listedId[i], reference.regions[i].Window);
    }
    for (int32_t label : reference.labels)
        expected.Ids.push_back(label < 0 ? NoRegionId : listedId[static_cast<size_t>(label)]);
    return expected;
}

}  // namespace

// One table of hand-drawn maps, each its own expectation.
TEST(RegionFinder, LabelsHandDrawnMaps) {
    struct Case {
        const char* what;
        int32_t minimumSize;
        const char* art;
    };
    const Case cases[] = {
        {"no data at all", 0, "... ... ..."},
        {"one pixel", 0, "... .a. ..."},
        {"every pixel valid", 0, "aaaa aaaa aaaa"},
        {"one row", 0, "aa.b..ccc.d"},
        {"one column", 0, "a a . b . . c"},
        {"diagonal contact stays apart", 0, "a. .b"},
        {"anti-diagonal contact stays apart", 0, ".a b."},
        {"checkerboard", 0, "a.b.c .d.e. f.g.h"},
        {"ids follow the first pixel, not the leftmost column", 0, "...a. bb... bbbbb"},
        {"a later run joins an earlier region on its right", 0, "..a a.a aaa"},
        {"U whose arms meet in the last row", 0, "a.b.a a.b.a a...a aaaaa"},
        {"comb whose teeth meet late", 0, "a.a.a.a.a a.a.a.a.a a.a.a.a.a aaaaaaaaa"},
        {"region inside a ring", 0, "aaaaa a...a a.b.a a...a aaaaa"},
        {"late arm reaching back under earlier regions", 0,
         "a.b.c.a a.b.c.a a.b.c.a a.....a aaaaaaa"},
        {"staircase joined by single edges", 0, "aa... .aa.. ..aa. ...aa"},
        {"spiral", 0, "aaaaaa .....a aaaa.a a..a.a a....a aaaaaa"},
        {"small regions dropped, ids stay consecutive", 3, "aa.+ a... .bbb +..."},
        {"minimum size is inclusive", 2, "a.+ a.. .bb"},
        {"every region too small", 10, "++.+ .... +++."},
        {"minimum size 1 lists everything", 1, "a.b .c."},
    };
    RegionFinderConnected finder;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const DataMatrix2D<double> cells = CellsFromArt(test.art);
        RegionIdMatrix2D ids(cells.Geometry());
        RegionInfoArray regions;
        finder.MinimumSize = test.minimumSize;
        Label(finder, cells, ids, regions);
        ExpectLabelling(finder, ids, regions, LabellingFromArt(test.art));
    }
}

TEST(RegionFinder, OnlyValuesBelowTheLargestDoubleAreData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double row[] = {-DBL_MAX, nan, -inf, inf, DBL_MAX, std::nextafter(DBL_MAX, 0.0), -nan, 0.0};
    DataMatrix2D<double> cells(8, 1);
    for (int32_t c = 0; c < 8; ++c) cells[0][c] = row[c];
    RegionIdMatrix2D ids(cells.Geometry());
    RegionInfoArray regions;
    RegionFinderConnected finder;
    Label(finder, cells, ids, regions);
    ExpectLabelling(finder, ids, regions, LabellingFromArt("a.b..c.d"));
}

// A view into a larger matrix, placed away from the origin: the labeller reads
// only the view's cells and reports windows in the view's coordinates.
TEST(RegionFinder, OffsetWindowWithPaddedRows) {
    DataMatrix2D<double> host = CellsFromArt(
        "######## "
        "##a.b.## "
        "##a.bb## "
        "##aa..## "
        "########");
    const Window2D view(100, -7, 4, 3);
    const DataWindow2D<double> cells(view, host[1] + 2, host.Stride());
    RegionIdMatrix2D ids(view);
    RegionInfoArray regions;
    RegionFinderConnected finder;
    Label(finder, cells, ids, regions);
    ExpectLabelling(finder, ids, regions, LabellingFromArt("a.b. a.bb aa..", 100, -7));
    EXPECT_EQ(regions[1].Window.FirstColumn, 102);
    EXPECT_EQ(regions[1].Window.EndRow, -5);
}

TEST(RegionFinder, IdsOfAnotherGeometryAreRefused) {
    const DataMatrix2D<double> cells = CellsFromArt("aa. ..b");
    const Window2D geometry = cells.Geometry();
    const Window2D mismatches[] = {
        Window2D(geometry.FirstColumn + 1, geometry.FirstRow, geometry.Width, geometry.Height),
        Window2D(geometry.FirstColumn, geometry.FirstRow - 1, geometry.Width, geometry.Height),
        Window2D(geometry.FirstColumn, geometry.FirstRow, geometry.Width + 1, geometry.Height),
        Window2D(geometry.FirstColumn, geometry.FirstRow, geometry.Width, geometry.Height - 1),
    };
    RegionFinderConnected finder;
    for (const Window2D& wrong : mismatches) {
        RegionIdMatrix2D ids(wrong);
        RegionInfoArray regions(3);
        finder.SetMatrix(cells);
        finder.MakeRegions(ids, regions);
        EXPECT_EQ(finder.GetStatus().GetCode(), Status::ComputationFailure);
        EXPECT_EQ(regions.GetSize(), 0);
        EXPECT_EQ(ids.GetInternalWin()[0][0], NoRegionId) << "the ids are left alone";
    }

    // The next call with matching ids succeeds again.
    RegionIdMatrix2D ids(geometry);
    RegionInfoArray regions;
    Label(finder, cells, ids, regions);
    ExpectLabelling(finder, ids, regions, LabellingFromArt("aa. ..b"));
}

// Seeded random masks against the flood fill; densities around the
// percolation threshold give regions of every shape. One finder serves every
// case, so leftovers of a larger map must not leak into a smaller one.
TEST(RegionFinder, AgreesWithFloodFillOnRandomMasks) {
    struct Case {
        uint32_t seed;
        int32_t width, height;
        double density;
        int32_t minimumSize;
    };
    const Case cases[] = {
        {1, 64, 48, 0.50, 0},  {2, 64, 48, 0.59, 0},  {3, 61, 47, 0.70, 0},
        {4, 97, 13, 0.90, 0},  {5, 13, 97, 0.30, 0},  {6, 200, 150, 0.60, 0},
        {7, 64, 48, 0.55, 4},  {8, 150, 90, 0.62, 25}, {9, 1, 300, 0.50, 0},
        {10, 300, 1, 0.50, 2}, {11, 5, 5, 0.50, 0},   {12, 37, 29, 0.45, 1},
    };
    RegionFinderConnected finder;
    for (const Case& test : cases) {
        SCOPED_TRACE("seed " + std::to_string(test.seed));
        std::mt19937 random(test.seed);
        std::bernoulli_distribution valid(test.density);
        DataMatrix2D<double> cells(test.width, test.height);
        for (int32_t r = 0; r < test.height; ++r)
            for (int32_t c = 0; c < test.width; ++c)
                cells[r][c] = valid(random) ? double(r * test.width + c) : DBL_MAX;
        RegionIdMatrix2D ids(cells.Geometry());
        RegionInfoArray regions;
        finder.MinimumSize = test.minimumSize;
        Label(finder, cells, ids, regions);
        ExpectLabelling(finder, ids, regions, FloodFill(cells, test.minimumSize));
    }
}

// A host's codes are labelled as they lie: every value from the no-data
// code up is no data, every one below it data, down to INT32_MIN. Masks of
// long runs and of short ones cross the blocks that are skipped whole, and
// the labels must be those of the same map as doubles.
TEST(RegionFinder, LabelsCodesAsTheirDoubles) {
    struct Case {
        uint32_t seed;
        int32_t width, height;
        double keep;  // chance that a pixel has the kind of its left neighbour
    };
    const Case cases[] = {{21, 67, 40, 0.97}, {22, 64, 33, 0.5}, {23, 9, 120, 0.8}, {24, 300, 3, 0.99}};
    const int32_t noData[] = {0x7FFFFFF8, 0x7FFFFFF9, std::numeric_limits<int32_t>::max()};
    const int32_t data[] = {std::numeric_limits<int32_t>::min(), -1, 0, 0x7FFFFFF7};
    RegionFinderConnected finder;
    for (const Case& test : cases) {
        SCOPED_TRACE("seed " + std::to_string(test.seed));
        std::mt19937 random(test.seed);
        std::bernoulli_distribution keep(test.keep);
        std::vector<int32_t> codes(static_cast<size_t>(test.width) * static_cast<size_t>(test.height));
        DataMatrix2D<double> cells(test.width, test.height);
        bool valid = true;
        for (int32_t r = 0; r < test.height; ++r)
            for (int32_t c = 0; c < test.width; ++c) {
                if (!keep(random)) valid = !valid;
                const size_t i = static_cast<size_t>(r) * static_cast<size_t>(test.width) + static_cast<size_t>(c);
                codes[i] = valid ? data[random() % 4] : noData[random() % 3];
                cells[r][c] = valid ? double(codes[i]) : DBL_MAX;
            }
        const DataWindow2D<int32_t> window(cells.Geometry(), codes.data(), test.width);
        RegionIdMatrix2D ids(cells.Geometry());
        RegionInfoArray regions;
        DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
        for (int32_t r = 0; r < idWindow.Height; ++r)
            for (int32_t c = 0; c < idWindow.Width; ++c) idWindow[r][c] = StaleId;
        finder.SetMatrix(window);
        finder.MakeRegions(ids, regions);
        ExpectLabelling(finder, ids, regions, FloodFill(cells, 0));
    }
}

// The count the labeller sizes its lists by before it fills them: it must
// be the count that Resolve numbers, for either kind of cell and either
// contact.
TEST(RunGroups, CountsTheGroupsThatResolveNumbers) {
    struct Case {
        const char* art;
        RunCells cells;
        RunContact contact;
        int32_t groups;
    };
    const Case cases[] = {
        {"...", RunCells::Data, RunContact::Edge, 0},
        {"aaa", RunCells::Data, RunContact::Edge, 1},
        // A run joins every run above it that shares a column, once each.
        {"a.a.a aaaaa", RunCells::Data, RunContact::Edge, 1},
        // Corners join only where they count.
        {"a.a. .a.a a.a.", RunCells::Data, RunContact::Edge, 6},
        {"a.a. .a.a a.a.", RunCells::Data, RunContact::EdgeOrCorner, 1},
        // A ring: its two arms meet again below, so one merge joins runs
        // already in one group and must not count as another.
        {"aaaa a..a a..a aaaa", RunCells::Data, RunContact::Edge, 1},
        {"aaaa a..a a..a aaaa", RunCells::NoData, RunContact::EdgeOrCorner, 1},
        {"aa.aa a...a aa.aa", RunCells::NoData, RunContact::Edge, 1},
        {"a.a.a aaaaa a.a.a", RunCells::NoData, RunContact::Edge, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.art);
        const DataMatrix2D<double> cells = CellsFromArt(test.art);
        RunGroups groups;
        ASSERT_TRUE(groups.Build(cells, test.cells, test.contact));
        EXPECT_EQ(groups.Groups(), test.groups);
        EXPECT_EQ(groups.Resolve([](int32_t, bool, int32_t, const RunGroups::Run&) {}), test.groups);
    }
}
