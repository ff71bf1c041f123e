/*
 * Retraces the second phase's slice on a case's scrambled map after the first phase, to tell what
 * its circle saw of each region. ViewSlice repeats the preparation, takes the slice, lists the
 * gaps and files its findings in vectors indexed by region id and sized from the case's region
 * list. CauseOf then turns one region's entries into a label. A view whose taken is false holds
 * the defaults alone, from which CauseOf reads "off the circle" for every region, so taken has to
 * be looked at first.
 */
#include "bench/accuracy/SliceDiagnosis.h"

#include <cfloat>

#include "Connect/ConnectSharedCode.h"
#include "testkit/ImportedMap.h"

namespace tsq::accuracy {
namespace {

using namespace Velmor::Metrology::Analysis;
using Core::Array;
using Core::DataMatrix2D;
using Core::DataWindow2D;
using Core::Point3D;

void Slice(const DataWindow2D<double>& window, const Core::Point2D& centre, double radius, Array<Point3D>& points) {
    Core::MatrixSlicer slicer = Connect::GapSlicer();
    slicer.CircularSlice(window, points, centre, radius);
}

// The gap list of a slice, between different regions only: starts and ends
// in pairs, then the first start again. Empty when the slice has no gap.
bool ListRegionGaps(const Array<Point3D>& slice, const DataWindow2D<int32_t>& idWindow, Array<int32_t>& gaps) {
    int32_t firstGapStart = 0;
    if (!Connect::FindFirstGapStart(slice, firstGapStart).IsOk()) return false;
    Connect::ListGaps(slice, firstGapStart, gaps);
    Connect::RemoveGapsInsideOneRegion(slice, idWindow, gaps);
    return true;
}

// The first start stands in the list twice, so 3 gaps make 7 entries and (7 - 1) / 2 = 3. Fewer
// than 3 entries hold no complete gap.
int32_t GapCount(const Array<int32_t>& gaps) { return gaps.GetSize() >= 3 ? (gaps.GetSize() - 1) / 2 : 0; }

// Walks from start up to, but not including, end, and wraps past the last point: with 100 points,
// start 98 and end 2 it looks at 98, 99, 0 and 1. A height that is not below DBL_MAX, NaN
// included, counts as no data.
int32_t PointsWithoutData(const Array<Point3D>& slice, int32_t start, int32_t end) {
    const int32_t n = slice.GetSize();
    int32_t count = 0;
    for (int32_t i = start; i != end && count < n; i = (i + 1) % n) count += !(slice[i].z < DBL_MAX);
    return count;
}

}  // namespace

SliceView ViewSlice(const synth::Case& c) {
    SliceView view;
    const size_t regionCount = c.regionSizes.size();
    view.pointsOn.assign(regionCount, 0);
    // -1 and not 0 marks "never bridged", because a bridged gap may count 0 points without data
    // and CauseOf takes every width from 0 up as bridged.
    view.bridgedGapWidth.assign(regionCount, -1);
    view.beyondLastGap.assign(regionCount, false);

    std::vector<int32_t> map = c.scrambled;
    testkit::ImportedMap imported(testkit::RecordOf(map, c.width, c.height));
    if (!imported.labelled || imported.regions.GetSize() <= 1) return view;
    DataWindow2D<double>& window = imported.Window();
    if (!Connect::ConnectByLeastSquares(window, imported.ids, imported.regions, c.step).IsOk()) return view;

    // The second phase's preparation, step by step.
    DataMatrix2D<double> workingCopy(window);
    Connect::SpeckTrimmer().Trim(workingCopy);
    // Copied between the trim and the fill, so that the second gap count below starts from the
    // same trimmed data. The surface fit is not removed from this copy either.
    DataMatrix2D<double> unfilled(workingCopy);
    Core::Filling::DifferentialFiller filler = Connect::HoleFiller();
    filler.DataFill(workingCopy);
    Core::PolyFitter surfaceFitter = Connect::SurfaceFitter();
    surfaceFitter.FitRemoveMatrix(workingCopy);
    if (!filler.GetStatus().IsOk() || !surfaceFitter.GetStatus().IsOk()) return view;
    const Core::Point2D centre = Connect::SliceCentre(workingCopy.FindMinEnclosing());
    double radius = 0.0;
    if (!Connect::FindSliceRadius(workingCopy, centre, radius).IsOk()) return view;
    Array<Point3D> slice;
    Slice(workingCopy, centre, radius, slice);
    if (slice.GetSize() == 0) return view;
    view.taken = true;
    view.centreColumn = centre.x;
    view.centreRow = centre.y;
    view.radius = radius;
    view.points = slice.GetSize();

    const DataWindow2D<int32_t>& idWindow = imported.ids.GetInternalWin();
    for (int32_t i = 0; i < slice.GetSize(); ++i) {
        // The fill can give a point a height where the id map, which was made before it, holds no
        // region, so the id is tested as well as the height.
        if (!(slice[i].z < DBL_MAX)) continue;
        const int32_t id = Connect::RegionIdAt(idWindow, slice[i]);
        if (id >= 0 && static_cast<size_t>(id) < regionCount) ++view.pointsOn[static_cast<size_t>(id)];
    }

    Array<int32_t> gaps(slice.GetSize());
    // A slice without a gap has no gap list.
    if (!ListRegionGaps(slice, idWindow, gaps)) gaps.Clear();
    view.gaps = GapCount(gaps);
    // Entries 0, 2, ... are gap starts, 1, 3, ... their ends; every gap but
    // the last is bridged.
    for (int32_t g = 0; g + 1 < gaps.GetSize() - 1; g += 2) {
        const Connect::GapSpan span = Connect::FindGapSpan(slice, idWindow, gaps[g]);
        if (span.FarRegionId < 0 || static_cast<size_t>(span.FarRegionId) >= regionCount) continue;
        const size_t far = static_cast<size_t>(span.FarRegionId);
        // With 3 gaps the list has 7 entries and g runs over 0, 2 and 4: 0 + 3 and 2 + 3 are below
        // 7, so those gaps are bridged, while 4 + 3 is not, which marks the last. A single gap has
        // 3 entries and is therefore the last one at once. A region on the far side of several
        // bridged gaps keeps the width of the latest.
        if (g + 3 < gaps.GetSize())
            view.bridgedGapWidth[far] = PointsWithoutData(slice, gaps[g], gaps[g + 1]);
        else
            view.beyondLastGap[far] = true;
    }

    // Without the fill the circle can lie elsewhere too: a filled
    // obscuration pulls it inwards.
    const Core::Point2D unfilledCentre = Connect::SliceCentre(unfilled.FindMinEnclosing());
    double unfilledRadius = 0.0;
    Array<Point3D> unfilledSlice;
    // When no radius is found the slice stays empty, and gapsWithoutFill keeps its 0.
    if (Connect::FindSliceRadius(unfilled, unfilledCentre, unfilledRadius).IsOk())
        Slice(unfilled, unfilledCentre, unfilledRadius, unfilledSlice);
    Array<int32_t> unfilledGaps(unfilledSlice.GetSize());
    if (unfilledSlice.GetSize() > 0 && ListRegionGaps(unfilledSlice, idWindow, unfilledGaps))
        view.gapsWithoutFill = GapCount(unfilledGaps);
    return view;
}

// Meant for a region already known to be missed, as nothing here compares with the truth. The
// order of the tests matters: a region reached over a bridged gap and also over the last one is
// put down to the bridge. What is left has points on the circle but is the far side of no listed
// gap.
MissCause CauseOf(const SliceView& view, size_t k) {
    if (k >= view.pointsOn.size() || view.pointsOn[k] == 0) return MissCause::OffTheCircle;
    if (view.bridgedGapWidth[k] >= 0) return MissCause::BridgedWrong;
    if (view.beyondLastGap[k]) return MissCause::BeyondLastGap;
    return MissCause::GapNotSeen;
}

const char* CauseName(MissCause cause) {
    switch (cause) {
        case MissCause::OffTheCircle: return "off circle";
        case MissCause::GapNotSeen: return "gap unseen";
        case MissCause::BridgedWrong: return "bridged wrong";
        case MissCause::BeyondLastGap: return "beyond last";
    }
    return "?";
}

}  // namespace tsq::accuracy
