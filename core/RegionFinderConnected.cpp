#include "RegionFinderConnected.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

// Run-based labelling in four passes. Only the first reads the cells and only
// the last writes the ids; the two between work on runs, which on an aperture
// mask are a few per row, so the cost is one read of the window and one
// write of the ids.
//
//   1. RunGroups::Build    cells -> runs of valid cells, each row's runs joined
//                          to the previous row's that share a column with them
//   2. ResolveRegions      runs -> provisional ids in raster order, with extents
//   3. ListRegions         extents -> listed regions (MinimumSize), ids renumbered
//      (ResolveIntoList    2 and 3 at once when every region is listed)
//   4. WriteIds            runs -> ids, every other pixel "no region"
//
// Neighbourhood of a run. A run of row r joins each run of row r-1 that shares
// at least one column with it, which is the edge contact of its pixels:
//
//      row r-1   . . [ = = = ] . . [ = = ] . .
//      row r     . . . . [ = = = = = ] . . . .     joins both runs above
//
//      row r-1   . [ = = ] . . . . . . . . . .
//      row r     . . . . . [ = = ] . . . . . .     corner contact: stays apart

namespace Velmor::Metrology::Analysis::Core {
namespace {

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
    MakeRegions(ids, regions, SerialExecutor());
}

void RegionFinderConnected::MakeRegions(RegionIdMatrix2D& ids, RegionInfoArray& regions, const Executor& executor) {
    status_ = Status(__LINE__, "RegionFinderConnected", "");
    regions.Clear();
    DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    const Window2D& geometry = Geometry();
    if (!idWindow.SameGeometry(geometry)) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "RegionFinderConnected", "");
        return;
    }
    if (geometry.Width <= 0 || geometry.Height <= 0) return;

    try {
        const bool built =
            std::visit([&](const auto& cells) { return runs_.Build(cells, RunCells::Data, RunContact::Edge, executor); },
                       cells_);
        if (!built) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "RegionFinderConnected", "");
            return;
        }
        if (ListsEveryRegion()) {
            ResolveIntoList(regions);
        } else {
            ResolveRegions();
            ListRegions(regions);
        }
    } catch (const std::bad_alloc&) {
        regions.Clear();
        status_ = Status(0, Status::AllocationFailure, __LINE__, "RegionFinderConnected", "");
        return;
    }
    WriteIds(idWindow, executor);
}

// Pass 2. Gives each run its region's provisional id and adds the run to the
// region's extent. A root is met before any other run of its region, so ids
// come out in raster order of first pixels, and the region's first row is
// the root's.
void RegionFinderConnected::ResolveRegions() {
    extents_.clear();
    extents_.reserve(static_cast<size_t>(runs_.Groups()));
    runs_.Resolve([this](int32_t region, bool first, int32_t row, const RunGroups::Run& run) {
        const int32_t length = run.End - run.First;
        if (first) {
            extents_.push_back(RegionExtent{length, run.First, run.End, row, row + 1});
            return;
        }
        RegionExtent& extent = extents_[static_cast<size_t>(region)];
        extent.PixelCount += length;
        extent.FirstColumn = std::min(extent.FirstColumn, run.First);
        extent.EndColumn = std::max(extent.EndColumn, run.End);
        extent.EndRow = row + 1;
    });
}

// Whether every region is listed, under the window's own coordinates: no
// region has fewer than one pixel, and when the window's ends fit 32 bits
// every coordinate of a region is its offset in the window plus the
// window's first, with no wrap, so that the least and greatest of them are
// those of the offsets.
bool RegionFinderConnected::ListsEveryRegion() const {
    const Window2D& geometry = Geometry();
    return MinimumSize <= 1 && int64_t{geometry.FirstColumn} + geometry.Width <= INT32_MAX &&
           int64_t{geometry.FirstRow} + geometry.Height <= INT32_MAX;
}

// Passes 2 and 3 at once where every region is listed (ListsEveryRegion):
// each run goes straight to its region's window, with the same ids and
// windows that the extents would give. On a field of a million specks the
// extents were a block as large as the list and two more passes over it.
void RegionFinderConnected::ResolveIntoList(RegionInfoArray& regions) {
    const int32_t firstColumn = Geometry().FirstColumn, firstRow = Geometry().FirstRow;
    regions.Reserve(runs_.Groups());
    runs_.Resolve([&](int32_t region, bool first, int32_t row, const RunGroups::Run& run) {
        const int32_t runFirst = firstColumn + run.First, runEnd = firstColumn + run.End;
        if (first) {
            regions.Add(RegionInfo(region, Window2D(runFirst, firstRow + row, runEnd - runFirst, 1)));
            return;
        }
        Window2D& window = regions[region].Window;
        const int32_t left = std::min(window.FirstColumn, runFirst);
        const int32_t right = std::max(window.EndColumn, runEnd);
        window = Window2D(left, window.FirstRow, right - left, firstRow + row + 1 - window.FirstRow);
    });
}

// Pass 3. Lists the regions of at least MinimumSize pixels with consecutive
// ids. Dropping regions keeps the raster order of the rest, so only when some
// are dropped do the runs need their ids renumbered.
void RegionFinderConnected::ListRegions(RegionInfoArray& regions) {
    const int32_t firstColumn = Geometry().FirstColumn, firstRow = Geometry().FirstRow;
    const auto isKept = [this](const RegionExtent& extent) { return extent.PixelCount >= MinimumSize; };
    const size_t kept = static_cast<size_t>(std::count_if(extents_.begin(), extents_.end(), isKept));
    const bool renumber = kept < extents_.size();
    // Room for the listed regions at once: on a field of a million specks the
    // list would otherwise be copied into ever larger blocks as it grows.
    regions.Reserve(static_cast<int32_t>(kept));
    listedIds_.clear();
    if (renumber) listedIds_.reserve(extents_.size());
    int32_t listed = 0;
    for (const RegionExtent& extent : extents_) {
        const bool keep = isKept(extent);
        if (renumber) listedIds_.push_back(keep ? listed : NoRegionId);
        if (!keep) continue;
        regions.Add(RegionInfo(listed, Window2D(Offset(firstColumn, extent.FirstColumn),
                                                Offset(firstRow, extent.FirstRow),
                                                extent.EndColumn - extent.FirstColumn,
                                                extent.EndRow - extent.FirstRow)));
        ++listed;
    }
    if (!renumber) return;
    for (RunGroups::Run& run : runs_.Runs()) run.Parent = listedIds_[static_cast<size_t>(run.Parent)];
}

// Pass 4. Writes every pixel of the ids: a run's id over the run, "no region"
// over the gaps between runs.
void RegionFinderConnected::WriteIds(DataWindow2D<int32_t>& ids, const Executor& executor) const {
    const int32_t width = Geometry().Width, height = Geometry().Height;
    const CellVector<RunGroups::Run>& runs = runs_.Runs();
    RowBands(executor, height).Run(executor, [&](int32_t firstRow, int32_t endRow, int32_t) {
        for (int32_t r = firstRow; r < endRow; ++r) {
            int32_t* out = ids[r];
            int32_t column = 0;
            for (size_t i = runs_.RowBegin(r); i < runs_.RowEnd(r); ++i) {
                const RunGroups::Run& run = runs[i];
                FillIds(out + column, out + run.First, NoRegionId);
                FillIds(out + run.First, out + run.End, run.Parent);
                column = run.End;
            }
            FillIds(out + column, out + width, NoRegionId);
        }
    });
}

}  // namespace Velmor::Metrology::Analysis::Core
