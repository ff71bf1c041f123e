#include "RegionFinderConnected.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Run-based labelling in four passes. Only the first reads the cells and only
// the last writes the ids; the two between work on runs, which on an aperture
// mask are a few per row, so the cost is one read of the window and one
// write of the ids.
//
//   1. FindRuns        cells -> runs, each row's runs joined to the previous row's
//   2. ResolveRegions  runs -> provisional ids in raster order, with extents
//   3. ListRegions     extents -> listed regions (MinimumSize), ids renumbered
//   4. WriteIds        runs -> ids, every other pixel "no region"
//
// Neighbourhood of a run. A run of row r joins each run of row r-1 that shares
// at least one column with it, which is the edge contact of its pixels:
//
//      row r-1   . . [ = = = ] . . [ = = ] . .
//      row r     . . . . [ = = = = = ] . . . .     joins both runs above
//
//      row r-1   . [ = = ] . . . . . . . . . .
//      row r     . . . . . [ = = ] . . . . . .     corner contact: stays apart
//
// Within a row, two runs are always separated by at least one cell of no data,
// so they join only through other rows.

namespace Velmor::Metrology::Analysis::Core {
namespace {

using Cells = DataWindow2D<double>;

// Run indices and provisional ids are stored in 32 bits and every id must stay
// below "no region"; a map with more runs than that cannot be labelled.
constexpr size_t MaxRunCount = static_cast<size_t>(NoRegionId);

// Where the processor compares two doubles in one instruction, whole blocks
// of eight cells inside a run or inside a gap are passed over at once; the
// cell-by-cell loops after them find the exact end, and are all there is
// elsewhere.
constexpr int32_t BlockCells = 8;
constexpr int AllCellsOfBlock = (1 << BlockCells) - 1;

#if defined(__SSE2__) || defined(_M_X64)
// Bit k set when cells[k] holds data. The ordered compare is false for NaN,
// exactly as IsDataValid is.
int DataBits(const double* cells) {
    const __m128d limit = _mm_set1_pd(Cells::NoData());
    const int bits01 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells), limit));
    const int bits23 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + 2), limit));
    const int bits45 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + 4), limit));
    const int bits67 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + 6), limit));
    return bits01 | bits23 << 2 | bits45 << 4 | bits67 << 6;
}

// First column at or after `column` from which fewer than a block of cells
// is left or the block's data bits differ from `bits`.
int32_t SkipBlocks(const double* row, int32_t column, int32_t width, int bits) {
    while (width - column >= BlockCells && DataBits(row + column) == bits) column += BlockCells;
    return column;
}
#else
int32_t SkipBlocks(const double*, int32_t column, int32_t, int) { return column; }
#endif

// Column of the first cell at or after `column` that holds no data, or
// `width`.
int32_t EndOfData(const double* row, int32_t column, int32_t width) {
    column = SkipBlocks(row, column, width, AllCellsOfBlock);
    while (column < width && Cells::IsDataValid(row[column])) ++column;
    return column;
}

// Column of the first cell at or after `column` that holds data, or `width`.
int32_t EndOfNoData(const double* row, int32_t column, int32_t width) {
    column = SkipBlocks(row, column, width, 0);
    while (column < width && Cells::IsNoData(row[column])) ++column;
    return column;
}

// Sets [first, last) to `id`. The ids are the one large write of a labelling;
// copying whole blocks lets the compiler store several ids per instruction
// where a plain fill loop stores one.
void FillIds(int32_t* first, int32_t* last, int32_t id) {
    int32_t block[8];
    std::fill(block, block + 8, id);
    for (; last - first >= 8; first += 8) std::memcpy(first, block, sizeof block);
    for (; first < last; ++first) *first = id;
}

// `base` + `offset` as a coordinate; the sum is formed in 64 bits so that a
// window placed near the end of the 32-bit range cannot overflow it.
int32_t Offset(int32_t base, int32_t offset) {
    return static_cast<int32_t>(int64_t{base} + offset);
}

}  // namespace

void RegionFinderConnected::MakeRegions(RegionIdMatrix2D& ids, RegionInfoArray& regions) {
    status_ = Status(__LINE__, "RegionFinderConnected", "");
    regions.Clear();
    DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    if (!idWindow.SameGeometry(window_)) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "RegionFinderConnected", "");
        return;
    }
    if (window_.Width <= 0 || window_.Height <= 0) return;

    try {
        if (!FindRuns()) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "RegionFinderConnected", "");
            return;
        }
        ResolveRegions();
        ListRegions(regions);
    } catch (const std::bad_alloc&) {
        regions.Clear();
        status_ = Status(0, Status::AllocationFailure, __LINE__, "RegionFinderConnected", "");
        return;
    }
    WriteIds(idWindow);
}

// Pass 1. Splits each row into runs and joins every run to the runs of the row
// above that it overlaps. The runs above are walked once per row alongside
// the new ones, as in a merge of two sorted lists; a run above that reaches
// past the end of the new run is kept for the next one.
bool RegionFinderConnected::FindRuns() {
    const int32_t width = window_.Width, height = window_.Height;
    const size_t mostRunsInRow = static_cast<size_t>(width) / 2 + 1;
    runs_.clear();
    rowStarts_.assign(static_cast<size_t>(height) + 1, 0);

    size_t rowAbove = 0;
    for (int32_t r = 0; r < height; ++r) {
        const size_t rowStart = runs_.size();
        if (rowStart > MaxRunCount - mostRunsInRow) return false;
        rowStarts_[static_cast<size_t>(r)] = rowStart;

        const double* cells = window_[r];
        size_t above = rowAbove;
        int32_t column = 0;
        for (;;) {
            const int32_t first = EndOfNoData(cells, column, width);
            if (first == width) break;
            column = EndOfData(cells, first, width);
            const int32_t run = static_cast<int32_t>(runs_.size());
            runs_.push_back(Run{first, column, run});

            while (above < rowStart && runs_[above].End <= first) ++above;
            while (above < rowStart && runs_[above].First < column) {
                Join(run, static_cast<int32_t>(above));
                if (runs_[above].End > column) break;
                ++above;
            }
        }
        rowAbove = rowStart;
    }
    rowStarts_[static_cast<size_t>(height)] = runs_.size();
    return true;
}

// Root of a run's region, halving the path on the way: every run visited is
// relinked to its grandparent, which keeps later searches short.
int32_t RegionFinderConnected::FindRoot(int32_t run) {
    while (runs_[static_cast<size_t>(run)].Parent != run) {
        const int32_t parent = runs_[static_cast<size_t>(run)].Parent;
        const int32_t grandparent = runs_[static_cast<size_t>(parent)].Parent;
        runs_[static_cast<size_t>(run)].Parent = grandparent;
        run = grandparent;
    }
    return run;
}

// Merges two regions under the earlier of their roots, so a region's root is
// always its first run in raster order, the one that holds its first pixel.
void RegionFinderConnected::Join(int32_t run, int32_t otherRun) {
    const int32_t root = FindRoot(run), otherRoot = FindRoot(otherRun);
    if (root < otherRoot)
        runs_[static_cast<size_t>(otherRoot)].Parent = root;
    else if (otherRoot < root)
        runs_[static_cast<size_t>(root)].Parent = otherRoot;
}

// Pass 2. Gives each run its region's provisional id and adds the run to the
// region's extent. Runs are visited in raster order and a parent always comes
// before its child, so by the time a run is reached its parent already holds
// the region's id: one look-up replaces the search for the root. A root is
// met before any other run of its region, so ids come out in raster order of
// first pixels, and the region's first row is the root's.
void RegionFinderConnected::ResolveRegions() {
    extents_.clear();
    for (int32_t r = 0; r < window_.Height; ++r) {
        const size_t end = rowStarts_[static_cast<size_t>(r) + 1];
        for (size_t i = rowStarts_[static_cast<size_t>(r)]; i < end; ++i) {
            Run& run = runs_[i];
            const int32_t length = run.End - run.First;
            if (run.Parent == static_cast<int32_t>(i)) {
                run.Parent = static_cast<int32_t>(extents_.size());
                extents_.push_back(RegionExtent{length, run.First, run.End, r, r + 1});
                continue;
            }
            run.Parent = runs_[static_cast<size_t>(run.Parent)].Parent;
            RegionExtent& extent = extents_[static_cast<size_t>(run.Parent)];
            extent.PixelCount += length;
            extent.FirstColumn = std::min(extent.FirstColumn, run.First);
            extent.EndColumn = std::max(extent.EndColumn, run.End);
            extent.EndRow = r + 1;
        }
    }
}

// Pass 3. Lists the regions of at least MinimumSize pixels with consecutive
// ids. Dropping regions keeps the raster order of the rest, so only when some
// are dropped do the runs need their ids renumbered.
void RegionFinderConnected::ListRegions(RegionInfoArray& regions) {
    const int32_t firstColumn = window_.FirstColumn, firstRow = window_.FirstRow;
    listedIds_.clear();
    int32_t listed = 0;
    for (const RegionExtent& extent : extents_) {
        const bool kept = extent.PixelCount >= MinimumSize;
        listedIds_.push_back(kept ? listed : NoRegionId);
        if (!kept) continue;
        regions.Add(RegionInfo(listed, Window2D(Offset(firstColumn, extent.FirstColumn),
                                                Offset(firstRow, extent.FirstRow),
                                                extent.EndColumn - extent.FirstColumn,
                                                extent.EndRow - extent.FirstRow)));
        ++listed;
    }
    if (static_cast<size_t>(listed) == extents_.size()) return;
    for (Run& run : runs_) run.Parent = listedIds_[static_cast<size_t>(run.Parent)];
}

// Pass 4. Writes every pixel of the ids: a run's id over the run, "no region"
// over the gaps between runs.
void RegionFinderConnected::WriteIds(DataWindow2D<int32_t>& ids) const {
    const int32_t width = window_.Width;
    for (int32_t r = 0; r < window_.Height; ++r) {
        int32_t* out = ids[r];
        int32_t column = 0;
        const size_t end = rowStarts_[static_cast<size_t>(r) + 1];
        for (size_t i = rowStarts_[static_cast<size_t>(r)]; i < end; ++i) {
            const Run& run = runs_[i];
            FillIds(out + column, out + run.First, NoRegionId);
            FillIds(out + run.First, out + run.End, run.Parent);
            column = run.End;
        }
        FillIds(out + column, out + width, NoRegionId);
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
