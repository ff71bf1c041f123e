#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/DataMatrix2D.h"
#include "core/DifferentialFiller.h"
#include "core/Trimmer.h"

using namespace Velmor::Metrology::Analysis::Core;
namespace Connect = Velmor::Metrology::Analysis::Connect;

namespace {

using Picture = std::vector<std::string>;

double Plane(int32_t column, int32_t row) { return 10.0 + 2.0 * column + 3.0 * row; }

// '#' a cell with data, holding Plane(column, row); '.' a cell without.
DataMatrix2D<double> FromPicture(const Picture& rows) {
    DataMatrix2D<double> m(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (int32_t r = 0; r < m.Height; ++r)
        for (int32_t c = 0; c < m.Width; ++c) m[r][c] = rows[r][c] == '#' ? Plane(c, r) : DBL_MAX;
    return m;
}

Picture ToPicture(const DataWindow2D<double>& window) {
    Picture rows(window.Height, std::string(window.Width, '.'));
    for (int32_t r = 0; r < window.Height; ++r)
        for (int32_t c = 0; c < window.Width; ++c)
            if (DataWindow2D<double>::IsDataValid(window[r][c])) rows[r][c] = '#';
    return rows;
}

}  // namespace

TEST(Trim, RemovesWhatHasTooFewNeighbours) {
    struct Case {
        const char* what;
        int32_t passes;
        int32_t minNeighbours;
        Picture before;
        Picture after;
    };
    const Picture specksLineAndBlob = {
        "................",
        ".#..........#...",
        "............##..",
        "..#######.......",
        "................",
        "......#####.....",
        ".....#######....",
        ".....#######....",
        ".....#######....",
        "......#####.....",
        "................",
    };
    const Picture blobOnly = {
        "................",
        "................",
        "................",
        "................",
        "................",
        "......#####.....",
        ".....#######....",
        ".....#######....",
        ".....#######....",
        "......#####.....",
        "................",
    };
    // The middle cell has 3 neighbours before the pass; the corner cell, the
    // first in raster order, goes in the same pass, so a pass that counted on
    // its own changes would take the middle cell with it.
    const Picture countedBeforeThePass = {"#...", ".##.", ".#..", "...."};
    const Case cases[] = {
        {"specks and a one-pixel line go, a convex blob stays", 2, 3, specksLineAndBlob, blobOnly},
        {"one pass decides on the state before it", 1, 3, countedBeforeThePass, {"....", ".#..", "....", "...."}},
        {"the second pass sees the first one's result", 2, 3, countedBeforeThePass, {"....", "....", "....", "...."}},
        {"outside the window counts as no data", 2, 3, {"#####"}, {"....."}},
        {"one column", 2, 3, {"#", "#", "#", "#"}, {".", ".", ".", "."}},
        // A speck on the slice circle inside a vane touches the region's
        // corner: it goes, and the corner, counted again, keeps its three.
        {"a speck at a blob's corner goes, the corner stays", 2, 3,
         {"#....", ".###.", ".###.", ".###.", "....."}, {".....", ".###.", ".###.", ".###.", "....."}},
        // The middle cell of each border keeps three neighbours through the
        // first pass and loses them all in it: the second pass, which counts
        // only around the cells the first removed, must reach every border.
        {"second pass at the top border", 2, 3, {"###", "#.."}, {"...", "..."}},
        {"second pass at the bottom border", 2, 3, {"..#", "###"}, {"...", "..."}},
        {"second pass at the left border", 2, 3, {"##", "#.", "#."}, {"..", "..", ".."}},
        {"second pass at the right border", 2, 3, {".#", ".#", "##"}, {"..", "..", ".."}},
        {"first pass alone at the top border", 1, 3, {"###", "#.."}, {".#.", "..."}},
        // The cell in the middle loses its neighbours only below it, or only
        // to its left, so the second pass must count beyond each removed
        // cell on every side.
        {"second pass below the cells removed", 2, 3, {"###", ".#.", "..."}, {"...", "...", "..."}},
        {"second pass right of the cells removed", 2, 3, {"#..", "##.", "#.."}, {"...", "...", "..."}},
        {"a full 3 x 3 window keeps its corners", 2, 3, {"###", "###", "###"}, {"###", "###", "###"}},
        {"no passes", 0, 3, specksLineAndBlob, specksLineAndBlob},
        {"no neighbours needed", 2, 0, specksLineAndBlob, specksLineAndBlob},
        {"more neighbours than a cell has: every cell goes", 1, 9, blobOnly, Picture(11, std::string(16, '.'))},
    };
    for (const Case& c : cases) {
        DataMatrix2D<double> m = FromPicture(c.before);
        Trimmer trimmer;
        trimmer.Passes = c.passes;
        trimmer.MinNeighbours = c.minNeighbours;
        trimmer.Trim(m);
        EXPECT_EQ(trimmer.GetStatus().GetCode(), 0) << c.what;
        EXPECT_EQ(ToPicture(m), c.after) << c.what;
        for (int32_t r = 0; r < m.Height; ++r)
            for (int32_t col = 0; col < m.Width; ++col)
                if (DataWindow2D<double>::IsDataValid(m[r][col])) {
                    ASSERT_EQ(m[r][col], Plane(col, r)) << c.what;
                }

        // Trimming into a copy gives the same cells and leaves the source.
        const DataMatrix2D<double> source = FromPicture(c.before);
        DataMatrix2D<double> copy(source.Geometry(), DataMatrix2D<double>::LeftUnset{});
        trimmer.TrimCopy(source, copy);
        EXPECT_EQ(trimmer.GetStatus().GetCode(), 0) << c.what;
        EXPECT_EQ(ToPicture(source), c.before) << c.what;
        for (int32_t r = 0; r < m.Height; ++r)
            for (int32_t col = 0; col < m.Width; ++col)
                ASSERT_EQ(copy[r][col], m[r][col]) << c.what << ", copy at " << col << ", " << r;
    }
}

TEST(DataFill, FillsEnclosedHolesOnlyAndLeavesGapsToTheBorder) {
    // A ring-shaped hole around an island; a gap from the top border down
    // column 10; a one-cell hole at (7, 5); a cell at (9, 4) that touches
    // the gap only across a corner, so belongs to it and stays unfilled; and
    // a notch at (9, 6) that reaches the bottom border alone.
    DataMatrix2D<double> m = FromPicture({
        "##########.#",
        "#.....####.#",
        "#.###.####.#",
        "#.###.####.#",
        "#.###.###.##",
        "#.....#.####",
        "#########.##",
    });
    Filling::DifferentialFiller filler = Connect::HoleFiller();
    filler.DataFill(m);
    ASSERT_EQ(filler.GetStatus().GetCode(), 0);
    EXPECT_EQ(ToPicture(m), (Picture{
                                "##########.#",
                                "##########.#",
                                "##########.#",
                                "##########.#",
                                "#########.##",
                                "############",
                                "#########.##",
                            }));
    // Eight valued neighbours around a cell of a plane average to the plane.
    EXPECT_DOUBLE_EQ(m[5][7], Plane(7, 5));
    // Every value filled lies within the values around its hole.
    for (int32_t r = 0; r < m.Height; ++r)
        for (int32_t c = 0; c < m.Width; ++c) {
            if (DataWindow2D<double>::IsNoData(m[r][c])) continue;
            EXPECT_GE(m[r][c], Plane(0, 0));
            EXPECT_LE(m[r][c], Plane(11, 6));
        }

    filler.FillMode = 2;
    filler.DataFill(m);
    EXPECT_EQ(filler.GetStatus().GetCode(), 6) << "no other reading of the mode";
    filler.FillMode = 1;
    filler.DataFill(m);
    EXPECT_EQ(filler.GetStatus().GetCode(), 0) << "each fill starts from success";
}

TEST(DataFill, LeavesAOnePixelDiagonalVaneOpen) {
    // A vane one pixel wide that runs diagonally from the top left corner
    // splits the data into two regions that touch only at corners. Each of its
    // cells is enclosed by data along the edges, but together they reach the
    // border across corners, so filling any would close the vane.
    const Picture vane = {
        ".######",
        "#.#####",
        "##.####",
        "###.###",
        "####.##",
        "#######",
    };
    DataMatrix2D<double> m = FromPicture(vane);
    Filling::DifferentialFiller filler = Connect::HoleFiller();
    filler.DataFill(m);
    ASSERT_EQ(filler.GetStatus().GetCode(), 0);
    EXPECT_EQ(ToPicture(m), vane);
}

TEST(DataFill, ArmsThatMeetOnlyFarBelowShareTheirGroupsFate) {
    // Two U-shaped groups without data. The left one reaches the top border
    // through its left arm alone; its right arm, closed at the top, meets it
    // only three rows down and stays unfilled with it. The right one is
    // enclosed, and both its arms, met only at its foot, are filled.
    DataMatrix2D<double> m = FromPicture({
        "#.###########",
        "#.#.####.#.##",
        "#.#.####.#.##",
        "#...####...##",
        "#############",
    });
    Filling::DifferentialFiller filler = Connect::HoleFiller();
    filler.DataFill(m);
    ASSERT_EQ(filler.GetStatus().GetCode(), 0);
    EXPECT_EQ(ToPicture(m), (Picture{
                                "#.###########",
                                "#.#.#########",
                                "#.#.#########",
                                "#...#########",
                                "#############",
                            }));
}

TEST(DataFill, PlaneHoleIsFilledFromTheRimInwards) {
    // A 3 x 3 hole in the plane 10 + 2 column + 3 row. The first layer takes
    // the mean of its valued neighbours: the corner (3, 3) of (2, 2), (3, 2),
    // (4, 2), (2, 3), (2, 4), that is 10 + 2 x 2.6 + 3 x 2.6 = 23; the edge
    // cell (4, 3) of (3, 2), (4, 2), (5, 2), that is 24. The errors of the
    // first layer cancel in pairs, so the centre gets the plane exactly.
    Picture picture(9, std::string(9, '#'));
    for (int32_t r = 3; r <= 5; ++r) picture[r].replace(3, 3, "...");
    DataMatrix2D<double> m = FromPicture(picture);
    Filling::DifferentialFiller filler = Connect::HoleFiller();
    filler.DataFill(m);
    ASSERT_EQ(filler.GetStatus().GetCode(), 0);
    EXPECT_DOUBLE_EQ(m[3][3], 23.0);
    EXPECT_DOUBLE_EQ(m[3][4], 24.0);
    EXPECT_DOUBLE_EQ(m[4][4], Plane(4, 4));
    for (int32_t r = 3; r <= 5; ++r)
        for (int32_t c = 3; c <= 5; ++c) EXPECT_NEAR(m[r][c], Plane(c, r), 3.0) << c << ", " << r;
}

TEST(DataFill, MillionCellHoleIsFilledWithoutRecursion) {
    DataMatrix2D<double> m(1000, 1000);
    for (int32_t c = 0; c < 1000; ++c) m[0][c] = m[999][c] = 7.0;
    for (int32_t r = 0; r < 1000; ++r) m[r][0] = m[r][999] = 7.0;
    Filling::DifferentialFiller filler = Connect::HoleFiller();
    filler.DataFill(m);
    ASSERT_EQ(filler.GetStatus().GetCode(), 0);
    int64_t others = 0;
    for (int32_t r = 0; r < 1000; ++r)
        for (int32_t c = 0; c < 1000; ++c) others += m[r][c] == 7.0 ? 0 : 1;
    EXPECT_EQ(others, 0);
}

TEST(WorkingCopy, DeepCopyKeepsGeometryAndTrimmingShrinksTheEnclosingWindow) {
    // A blob and a speck, viewed as window columns 40 .. 55 and rows 20 .. 30.
    DataMatrix2D<double> storage = FromPicture({
        "................",
        ".#..............",
        "................",
        "................",
        "................",
        "......#####.....",
        ".....#######....",
        ".....#######....",
        ".....#######....",
        "......#####.....",
        "................",
    });
    const DataWindow2D<double> window(Window2D(40, 20, 16, 11), storage.Cells(), storage.Stride());
    DataMatrix2D<double> copy(window);
    ASSERT_EQ(copy.GetStatus().GetCode(), 0);
    EXPECT_TRUE(copy.SameGeometry(window));
    EXPECT_EQ(copy.At(46, 25), window.At(46, 25));

    const Window2D before = copy.FindMinEnclosing();
    EXPECT_EQ(before.FirstColumn, 41);
    EXPECT_EQ(before.FirstRow, 21);
    Trimmer trimmer = Connect::SpeckTrimmer();
    trimmer.Trim(copy);
    const Window2D after = copy.FindMinEnclosing();
    EXPECT_EQ(after.FirstColumn, 45);
    EXPECT_EQ(after.FirstRow, 25);
    EXPECT_EQ(after.Width, 7);
    EXPECT_EQ(after.Height, 5);
    EXPECT_TRUE(DataWindow2D<double>::IsDataValid(window.At(41, 21))) << "the window is not touched";
}
