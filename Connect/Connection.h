#pragma once
// The connection algorithm as its callers use it: labels the regions of a
// phase window and removes from each a whole multiple of the step so that
// the regions join; or runs one phase, or moves one region. The steps the
// phases are made of are in ConnectSharedCode.h.
#include <functional>

#include "core/DataWindow2D.h"
#include "core/Executor.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "core/Status.h"

namespace Velmor::Metrology::Analysis::Connect {

using Core::DataWindow2D;
using Core::RegionIdMatrix2D;
using Core::RegionInfo;
using Core::RegionInfoArray;
using Core::Status;

// ==== driver and region shift ====

// The one labelling every user of a map shares, so that all of them see the
// call's ids: the 4-connected regions of valid pixels of `window`, every one
// listed however small, ids in raster order of each region's first pixel.
// The labeller's status: code 3 when memory ran out, 6 when the ids'
// geometry is not the window's.
Status LabelRegions(const DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions);
// The same labelling read straight from a host's codes: the same ids for the
// same map, without a copy of doubles.
Status LabelRegions(const DataWindow2D<int32_t>& codes, RegionIdMatrix2D& ids, RegionInfoArray& regions);
// The same labels, the labeller's passes over rows run on `executor`.
Status LabelRegions(const DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions,
                    const Core::Executor& executor);
Status LabelRegions(const DataWindow2D<int32_t>& codes, RegionIdMatrix2D& ids, RegionInfoArray& regions,
                    const Core::Executor& executor);

// Labels the regions of `window` (LabelRegions) and connects them. True when the labelling
// succeeded; the connection itself is best effort.
bool ConnectRegions(DataWindow2D<double>& window, double step);

// Runs the two phases over labelled regions; nothing for one region or none.
Status ConnectRegionSet(DataWindow2D<double>& window, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                        double step);

class RegionMoves;

// The connection of labelled regions as the exported call makes it: the
// moves of ConnectRegionSet, kept in `moves` (sized for `regions`) instead
// of made. The window is only read until the first phase ends; then it
// becomes the second phase's working copy, trimmed in place with the first
// phase's moves made as the trim reads it, and it is left holding that copy.
Status ConnectKeepingMoves(DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                           const RegionInfoArray& regions, double step, RegionMoves& moves);
// The same moves, the passes over rows and regions run on `executor`. The
// window must hold a host's map as ImportPhaseMap took it in: every value a
// whole number below 2^31 in size, so that the first phase's sums down a
// column, below 2^46, are exact in any grouping of its rows.
Status ConnectKeepingMoves(DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                           const RegionInfoArray& regions, double step, RegionMoves& moves,
                           const Core::Executor& executor);
// The same moves when `window` is the part of a map's `frame` that holds
// every valid pixel of it, the rest of the frame being no data: the first
// phase takes its sums about the frame's centre, as on the whole map, and no
// later step reads a cell without data for more than its absence, so the
// moves are those of the whole map. `codes` are the host's codes that
// `window` was taken in from (ImportPhaseWindow), in its geometry, at most
// 32767 columns and rows (code 6 otherwise): the first phase reads them, half
// the bytes of the doubles, for the same sums.
Status ConnectKeepingMoves(DataWindow2D<double>& window, const DataWindow2D<int32_t>& codes,
                           const Core::Window2D& frame, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                           double step, RegionMoves& moves, const Core::Executor& executor);

// Subtracts `value` from every valid pixel of `region` (id match inside its
// bounding window).
void ShiftRegion(DataWindow2D<double>& window, const RegionIdMatrix2D& ids, const RegionInfo& region, double value);

// Where a phase's decision to move a region by an amount goes: made at once
// (ShiftingIn) or kept for later (RegionMoves).
using RegionMove = std::function<void(const RegionInfo& region, double amount)>;
// Moves by ShiftRegion in `window`, which `ids` label.
RegionMove ShiftingIn(DataWindow2D<double>& window, const RegionIdMatrix2D& ids);

// Rounds half away from zero: 2.5 -> 3, -2.5 -> -3, -0.5 -> -1, 0.49 -> 0.
double RoundHalfAwayFromZero(double value);

// ==== the two phases ====

// Adds the regions to the system one by one, in list order; from the second
// region with cells on, removes its solved offset rounded to whole steps. A
// region whose system cannot be solved, or whose offset is not finite, keeps
// its level and its sums leave the system exactly; the phase goes on with
// the next region. A zero, subnormal or non-finite step gives code 6 before
// any shift.
Status ConnectByLeastSquares(DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                             const RegionInfoArray& regions,
                             double step);
// The same decisions, each region's move handed to `move` instead of made:
// the window is only read, each region's pixels before its own move.
Status ConnectByLeastSquares(const DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                             const RegionInfoArray& regions, double step, const RegionMove& move);

// The second phase: along one circle through the middle of a prepared copy
// of `window`, moves the region beyond each gap between two regions, all but
// the last gap, by the whole number of steps that joins it best.
Status ConnectAcrossGaps(DataWindow2D<double>& window, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                         double step);
// The second phase on a working copy already trimmed (Trimmer::TrimCopy of
// the window, or the window itself trimmed in place): fills and levels the
// copy, then moves regions in the copy at once and in the window through
// `moveWindow`.
Status ConnectAcrossGapsOfTrimmed(DataWindow2D<double>& trimmedCopy, const RegionIdMatrix2D& ids,
                                  const RegionInfoArray& regions, double step, const RegionMove& moveWindow);
// The same, the passes over the copy's rows run on `executor`.
Status ConnectAcrossGapsOfTrimmed(DataWindow2D<double>& trimmedCopy, const RegionIdMatrix2D& ids,
                                  const RegionInfoArray& regions, double step, const RegionMove& moveWindow,
                                  const Core::Executor& executor);

}  // namespace Velmor::Metrology::Analysis::Connect
