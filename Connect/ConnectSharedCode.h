#pragma once
// The steps the connection's phases are made of, each open to the tests on
// its own: the first phase's moment sums, and the second phase's slice, gap
// list, spans, profiles, step search, bridging and the tools it sets up.
// Callers of the whole connection or of one phase need only Connection.h.
#include <cstdint>
#include <functional>

#include "Connect/Connection.h"
#include "core/Array.h"
#include "core/ArrayPolyFitter.h"
#include "core/DataMatrix2D.h"
#include "core/DifferentialFiller.h"
#include "core/MatrixSlicer.h"
#include "core/Point.h"
#include "core/PolyFitter.h"
#include "core/Trimmer.h"

namespace Velmor::Metrology::Analysis::Connect {

using Core::Array;
using Core::DataMatrix2D;

// ==== first phase: least-squares connection ====

// Size of the first phase's system: six terms of the shared surface in the
// offsets from the centre point (1, dx, dy, dx dy, dx^2, dy^2) and, at index
// 6, the offset of the region added last.
constexpr int32_t ConnectionSystemSize = 7;

// The origin of dx and dy: a pixel of the window, column first.
struct CentrePoint {
    int32_t Column = 0;
    int32_t Row = 0;
};

// Adds the moments of `region` to the shared 6 x 6 block and to elements 0 to
// 5 of `rhs`, and writes its own sums alone into row 6, column 6 and element
// 6. `squares` is scratch for the cumulative sums of squares used while the
// region lies within 1476 pixels of the centre; farther away wider integers
// take over and it is not touched. A failed resize of `squares` returns its
// status; a region more than 2^20 pixels from the centre gives code 6.
Status AccumulateRegionMoments(const DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                               const RegionInfo& region, DataMatrix2D<double>& normal, Array<double>& rhs,
                               const CentrePoint& centre, Array<int32_t>& squares);
// The same sums read from a host's codes (measured below TSQ_INVALID_PHASE),
// bit for bit those of the doubles ImportPhaseMap makes of them, in a window
// of fewer than 2^15 rows.
Status AccumulateRegionMoments(const DataWindow2D<int32_t>& codes, const RegionIdMatrix2D& ids,
                               const RegionInfo& region, DataMatrix2D<double>& normal, Array<double>& rhs,
                               const CentrePoint& centre, Array<int32_t>& squares);

// ==== second phase: refinement across the gaps of one circle ====

using Core::Point2D;
using Core::Point3D;

// Valid points that a gap's span reaches on each side of the gap: enough
// for the profile's quadratic fit to follow each side's slope and curvature
// past the noise, few enough that the stretch stays close to the gap where
// the surface is still the one the two sides share.
constexpr int32_t SpanValidPoints = 40;

// Rounds of the step search after which a gap counts as unbridgeable. A
// search that works ends within |offset| / step + 1 rounds, and a region
// 10,000 steps off leaves the 27-bit output range for every step above
// 2^27 / 10,000 (about 13,400 counts); the bound only stops a search whose
// profile fits keep falling without end (a far side without data), after
// 30,000 fits of a profile under 100 points, a few milliseconds.
constexpr int32_t MaxSearchRounds = 10000;

// The region id under a slice point, at its position rounded half away from
// zero (column 7.5 reads column 8, 7.49 column 7). A position outside the id
// window, or one that is not a number, reads "no region".
int32_t RegionIdAt(const DataWindow2D<int32_t>& idWindow, const Point3D& point);

// The centre of every slice of a call: the middle of the window enclosing the
// prepared data, on a pixel or halfway between two in each direction.
Point2D SliceCentre(const Core::Window2D& enclosing);

// The mean of the nearest and the farthest distance of a valid pixel from
// `centre`: on an annulus, the circle halfway between its edges. Code 6 when
// the window holds no valid pixel, where there is no such radius.
Status FindSliceRadius(const DataWindow2D<double>& window, const Point2D& centre, double& radius);
// The same radius, the rows read in bands on `executor`.
Status FindSliceRadius(const DataWindow2D<double>& window, const Point2D& centre, double& radius,
                       const Core::Executor& executor);

// The first point without data after the slice's first run of valid points,
// found without wrapping, so at least 1. Code 6 when there is none: an empty
// slice, one without a valid point, or one whose points without data all come
// before its first valid point.
Status FindFirstGapStart(const Array<Point3D>& slice, int32_t& firstGapStart);

// Appends each gap's start and end (its first valid point after it), around
// the circle from `firstGapStart`, and then `firstGapStart` once more: 2m + 1
// entries for m gaps.
void ListGaps(const Array<Point3D>& slice, int32_t firstGapStart, Array<int32_t>& gaps);

// Drops every gap whose last valid point before it and first valid point
// after it carry the same id, keeping the list's shape: pairs, then a copy of
// entry 0.
void RemoveGapsInsideOneRegion(const Array<Point3D>& slice, const DataWindow2D<int32_t>& idWindow,
                               Array<int32_t>& gaps);

// The stretch of the slice around one gap whose profile is fitted, from Start
// forward around the circle up to End, which is not part of it.
struct GapSpan {
    int32_t Start = 0;
    int32_t End = 0;
    // First valid point past the gap with a region id, and that id; -1 for
    // both when the forward walk meets none.
    int32_t FarStart = -1;
    int32_t FarRegionId = -1;
};

// Walks back from `gapStart` to its 40th valid point. With fewer valid points
// on the whole slice, the walk meets every point and ends just after
// `gapStart`.
int32_t FindSpanStart(const Array<Point3D>& slice, int32_t gapStart);

// Both walks from `gapStart`: back to the span start, then forward to the
// 40th valid point, the span end, picking the far start on the way.
GapSpan FindGapSpan(const Array<Point3D>& slice, const DataWindow2D<int32_t>& idWindow, int32_t gapStart);

// Empties `profile` and fills it with the span's values in span order, the far
// start and every point after it raised by `offset` (with no far start, every
// point). Points without data keep their place.
void BuildGapProfile(const Array<Point3D>& slice, const GapSpan& span, double offset, Array<double>& profile);

// Writes each profile entry and then the fit's RMS to the diagnostics, and
// gives the RMS the fitter holds after the fit, whatever the fit's outcome.
double FitGapProfile(Core::ArrayPolyFitter& fitter, const Array<double>& profile);

// The RMS of the profile fit with the far side raised by `offset`.
using TrialRms = std::function<double(double offset)>;

// Searches whole steps from 0 for a local minimum of `rmsOf`. Each round tries
// b - step, b and b + step, in that order, and moves b to a neighbour of
// strictly lower RMS, the lower one first; a NaN never moves it. Success, with
// `offset` = b, at the first round that does not move; code 6, `offset`
// untouched, when all of MaxSearchRounds rounds moved.
Status SearchGapOffset(double step, const TrialRms& rmsOf, double& offset);

// The RMS of a filled gap profile.
using ProfileRms = std::function<double(const Array<double>& profile)>;
// Takes the slice again after `moved` was shifted in both windows, and gives
// the slicer's status.
using SliceAgain = std::function<Status(Array<Point3D>& slice, const RegionInfo& moved)>;

// What the bridging works on and with.
struct GapBridging {
    // Where regions move: in the window (through moveWindow), in its
    // working copy, their labelling, and the step they move by.
    RegionMove moveWindow;
    DataWindow2D<double>& workingCopy;
    const RegionIdMatrix2D& ids;
    const RegionInfoArray& regions;
    double step;
    // Along the circle: the first slice's gap list, the slice (taken again
    // after each shift) and the scratch for each trial's profile.
    const Array<int32_t>& gaps;
    Array<Point3D>& slice;
    Array<double>& profile;
    // How a trial's profile is fitted, and how the slice is taken again. A
    // search that tries an offset again reuses its RMS (unless diagnostics
    // are on, when every trial is fitted), so profileRms must give one RMS
    // for one profile.
    ProfileRms profileRms;
    SliceAgain sliceAgain;
};

// Bridges the gaps that start at entries 0, 2, ... below count - 3 of the
// gap list, in list order: searches each gap's offset and, unless it is 0,
// raises the far region by it in the window and then in the working copy and
// takes the slice again (a gap already bridged leaves the slice as it is).
// Returns the first failing search or new slice as it came; the shifts made
// so far stay. Code 6 when a gap start or a new slice does not fit the first
// slice's points.
Status BridgeGaps(const GapBridging& bridging);

// The second phase's tools, each set up as the phase uses it: the working
// copy is trimmed of specks (2 passes, 3 neighbours), its enclosed holes are
// filled, and a quadratic surface is removed from it; circular slices read a
// strict band of 3 pixels at the nearest cells; gap profiles are fitted by a
// quadratic, rejecting points beyond 3 sigma and skipping no data.
Core::Trimmer SpeckTrimmer();
Core::Filling::DifferentialFiller HoleFiller();
Core::PolyFitter SurfaceFitter();
Core::MatrixSlicer GapSlicer();
Core::ArrayPolyFitter ProfileFitter();

}  // namespace Velmor::Metrology::Analysis::Connect
