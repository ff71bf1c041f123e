#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CellAllocator.h"
#include "DataWindow2D.h"
#include "Executor.h"

namespace Velmor::Metrology::Analysis::Core {

// Which cells the runs are made of.
enum class RunCells { Data, NoData };

// Which runs of adjacent rows join: runs that share a column, whose cells
// share an edge (4-connected groups), or also runs that touch across a
// corner (8-connected groups).
//
//      row r-1   . . [ = = = ] . . . .        shares a column: joins either way
//      row r     . . . . [ = = = ] . .
//
//      row r-1   . [ = = ] . . . . . .        touches across a corner only:
//      row r     . . . . [ = = ] . . .        joins when corners count
enum class RunContact { Edge, EdgeOrCorner };

// The cells of one kind in a window, as horizontal runs grouped by
// union-find into connected groups. The labeller groups runs of valid cells
// 4-connected and gathers each region's extent; the hole filler groups runs
// of no-data cells 8-connected and gathers whether each group reaches the
// border. Within a row two runs are always parted by a cell of the other
// kind, so runs join only through other rows, and a window of long runs (an
// aperture, its vanes and margin) costs a handful of runs per row rather
// than a visit per cell.
class RunGroups {
public:
    // Columns [First, End), counted from the window's first column. Parent
    // links the runs of a group and never points to a later run, so a
    // group's root is its first run in raster order; after Resolve it holds
    // the run's group.
    struct Run {
        int32_t First;
        int32_t End;
        int32_t Parent;
    };

    // Finds the runs of `cells` and joins those of adjacent rows that meet
    // by `contact`, in a window of doubles or of a host's codes (T = double
    // or int32_t). False when there are more runs than 32-bit indexes below
    // "no region" can count. Throws std::bad_alloc when memory runs out.
    template <class T>
    bool Build(const DataWindow2D<T>& window, RunCells cells, RunContact contact);
    // The same runs and groups, the rows read in bands on `executor` and
    // joined afterwards in raster order, as Build joins them.
    template <class T>
    bool Build(const DataWindow2D<T>& window, RunCells cells, RunContact contact, const Executor& executor);

    // Numbers the groups 0, 1, 2, ... in the raster order of their first runs
    // and calls gather(group, first, row, run) for every run in raster order,
    // `first` being true for a group's first run; afterwards every run's
    // Parent is its group. Returns the number of groups.
    //
    // Runs come in raster order and a parent before its child, so when a run
    // is reached its parent already holds the group: one look-up replaces
    // the search for the root.
    template <class Gather>
    int32_t Resolve(Gather&& gather) {
        int32_t groups = 0;
        for (int32_t r = 0; r < Rows(); ++r)
            for (size_t i = RowBegin(r); i < RowEnd(r); ++i) {
                Run& run = runs_[i];
                const bool first = run.Parent == static_cast<int32_t>(i);
                run.Parent = first ? groups++ : runs_[static_cast<size_t>(run.Parent)].Parent;
                gather(run.Parent, first, r, static_cast<const Run&>(run));
            }
        return groups;
    }

    // Groups the last Build found: the count that Resolve will number.
    int32_t Groups() const { return groups_; }
    int32_t Rows() const { return rowStarts_.empty() ? 0 : static_cast<int32_t>(rowStarts_.size() - 1); }
    size_t RowBegin(int32_t row) const { return rowStarts_[static_cast<size_t>(row)]; }
    size_t RowEnd(int32_t row) const { return rowStarts_[static_cast<size_t>(row) + 1]; }
    CellVector<Run>& Runs() { return runs_; }
    const CellVector<Run>& Runs() const { return runs_; }

private:
    void JoinTouching(size_t above, size_t here, size_t end, int32_t reach);
    int32_t FindRoot(int32_t run);

    CellVector<Run> runs_;
    CellVector<size_t> rowStarts_;  // first run of each row, then the run count
    int32_t groups_ = 0;            // every run starts a group, every merge ends one
};

}  // namespace Velmor::Metrology::Analysis::Core
