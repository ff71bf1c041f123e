// The run groups' own count of their groups, which the labeller uses to size
// its lists before it fills them: it must be the count that Resolve numbers,
// for either kind of cell and either contact.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DataMatrix2D.h"
#include "core/RunGroups.h"

using namespace Velmor::Metrology::Analysis::Core;

namespace {

// Rows separated by spaces; '#' holds data, '.' none.
DataMatrix2D<double> CellsFromArt(const std::string& art) {
    std::vector<std::string> rows(1);
    for (char ch : art) {
        if (ch == ' ')
            rows.emplace_back();
        else
            rows.back() += ch;
    }
    DataMatrix2D<double> cells(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (int32_t r = 0; r < cells.Height; ++r)
        for (int32_t c = 0; c < cells.Width; ++c) cells[r][c] = rows[r][c] == '#' ? 1.0 : DBL_MAX;
    return cells;
}

struct GroupCase {
    const char* art;
    RunCells cells;
    RunContact contact;
    int32_t groups;
};

}  // namespace

TEST(RunGroups, CountsTheGroupsThatResolveNumbers) {
    const GroupCase cases[] = {
        {"...", RunCells::Data, RunContact::Edge, 0},
        {"###", RunCells::Data, RunContact::Edge, 1},
        // A run joins every run above it that shares a column, once each.
        {"#.#.# #####", RunCells::Data, RunContact::Edge, 1},
        // Corners join only where they count.
        {"#.#. .#.# #.#.", RunCells::Data, RunContact::Edge, 6},
        {"#.#. .#.# #.#.", RunCells::Data, RunContact::EdgeOrCorner, 1},
        // A ring: its two arms meet again below, so one merge joins runs
        // already in one group and must not count as another.
        {"#### #..# #..# ####", RunCells::Data, RunContact::Edge, 1},
        {"#### #..# #..# ####", RunCells::NoData, RunContact::EdgeOrCorner, 1},
        {"##.## #...# ##.##", RunCells::NoData, RunContact::Edge, 1},
        {"#.#.# ##### #.#.#", RunCells::NoData, RunContact::Edge, 4},
    };
    for (const GroupCase& test : cases) {
        SCOPED_TRACE(test.art);
        const DataMatrix2D<double> cells = CellsFromArt(test.art);
        RunGroups groups;
        ASSERT_TRUE(groups.Build(cells, test.cells, test.contact));
        EXPECT_EQ(groups.Groups(), test.groups);
        EXPECT_EQ(groups.Resolve([](int32_t, bool, int32_t, const RunGroups::Run&) {}), test.groups);
    }
}
