#include "Connect/ConnectSharedCode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Connect/CodeRowSums.h"
#include "Connect/RegionMoves.h"
#include "core/Diagnostics.h"
#include "core/DifferentialFiller.h"
#include "core/EquationSolver.h"
#include "core/MatrixSlicer.h"
#include "core/PolyFitter.h"
#include "core/RegionFinderConnected.h"
#include "core/RowExtent.h"
#include "core/Trimmer.h"

// The calls of one connection, in order. Every pixel value that changes,
// in either phase, changes through ShiftRegion, or through a RegionMove that
// keeps the move for later: the exported call keeps the window's moves
// (ConnectKeepingMoves) and makes them as it writes the map back.
//
//   ConnectRegions               labels the regions (LabelRegions)
//     ConnectRegionSet           nothing for one region or none
//       ConnectByLeastSquares    first phase, region after region in list order:
//         AccumulateRegionMoments  its sums into the 7 x 7 system
//         EquationSolver::Solve    from the second region on; a region that
//         ShiftRegion              cannot be solved keeps its level
//       ConnectAcrossGaps        second phase, when the first returned code 0:
//         Trim, DataFill, FitMatrix              the working copy
//         SliceCentre, FindSliceRadius           the circle
//         BandCells, RemoveAt                    the surface, where bands read
//         CircularSlice, FindFirstGapStart,
//         ListGaps, RemoveGapsInsideOneRegion    the gaps between regions
//         BridgeGaps                             every gap but the last:
//           FindGapSpan                            the profile's stretch
//           SearchGapOffset                        whole steps, each new trial
//             BuildGapProfile, FitGapProfile       a profile fit
//           ShiftRegion (window, working copy)     the far region, then the
//           RefreshCircularSlice                   slice points it reaches

namespace Velmor::Metrology::Analysis::Connect {

using Core::FailureAt;
using Core::SuccessAt;

namespace {

// The unit every status of the connection names.
constexpr char Unit[] = "ConnectSharedCode";

}  // namespace

// ==== driver and region shift ====

namespace {

// The cells of `area`, from its first to its end column and row, that lie in
// `frame`, whose cells its width and height count; empty when there are none.
// Formed in 64 bits, so a region window that reaches past the frame, or one
// with nonsense ends, only shrinks and never leads outside the frame's cells.
// Inline: every region's sums and every shift clip twice, and a map may have
// millions of regions.
inline Core::Window2D Overlap(const Core::Window2D& area, const Core::Window2D& frame) {
    const int64_t first = std::max(int64_t{area.FirstColumn}, int64_t{frame.FirstColumn});
    const int64_t top = std::max(int64_t{area.FirstRow}, int64_t{frame.FirstRow});
    const int64_t end =
        std::min(int64_t{area.EndColumn}, int64_t{frame.FirstColumn} + std::max(frame.Width, 0));
    const int64_t bottom = std::min(int64_t{area.EndRow}, int64_t{frame.FirstRow} + std::max(frame.Height, 0));
    if (end <= first || bottom <= top) return Core::Window2D(frame.FirstColumn, frame.FirstRow, 0, 0);
    return Core::Window2D(static_cast<int32_t>(first), static_cast<int32_t>(top),
                          static_cast<int32_t>(end - first), static_cast<int32_t>(bottom - top));
}

}  // namespace

namespace {

template <class T>
Status LabelCells(const DataWindow2D<T>& cells, RegionIdMatrix2D& ids, RegionInfoArray& regions,
                  const Core::Executor& executor = Core::SerialExecutor()) {
    Core::RegionFinderConnected finder;
    // A region of a single pixel still moves with the step: none is dropped.
    finder.MinimumSize = 0;
    finder.SetMatrix(cells);
    finder.MakeRegions(ids, regions, executor);
    return finder.GetStatus();
}

}  // namespace

Status LabelRegions(const DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions) {
    return LabelCells(window, ids, regions);
}

Status LabelRegions(const DataWindow2D<int32_t>& codes, RegionIdMatrix2D& ids, RegionInfoArray& regions) {
    return LabelCells(codes, ids, regions);
}

Status LabelRegions(const DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions,
                    const Core::Executor& executor) {
    return LabelCells(window, ids, regions, executor);
}

Status LabelRegions(const DataWindow2D<int32_t>& codes, RegionIdMatrix2D& ids, RegionInfoArray& regions,
                    const Core::Executor& executor) {
    return LabelCells(codes, ids, regions, executor);
}

bool ConnectRegions(DataWindow2D<double>& window, double step) {
    // The labeller writes every id when it succeeds, and nothing reads them
    // when it fails.
    RegionIdMatrix2D ids(window.Geometry(), RegionIdMatrix2D::LeftUnset{});
    RegionInfoArray regions(0);
    if (!LabelRegions(window, ids, regions).IsOk()) return false;
    // Once the labels stand the connection is best effort: whatever the phases
    // managed is what the caller writes back.
    (void)ConnectRegionSet(window, ids, regions, step);
    return true;
}

Status ConnectRegionSet(DataWindow2D<double>& window, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                        double step) {
    if (regions.GetSize() <= 1) return SuccessAt(__LINE__, Unit);
    const Status leastSquares = ConnectByLeastSquares(window, ids, regions, step);
    if (!leastSquares.IsOk()) return leastSquares;
    const Status acrossGaps = ConnectAcrossGaps(window, ids, regions, step);
    if (!acrossGaps.IsOk()) return acrossGaps;
    return SuccessAt(__LINE__, Unit);
}

namespace {

// Where the first phase hands each region's bound on the size of its codes
// (GatherCodeRow's, over its rows) as its sums are formed; empty, or with
// sums of doubles, nowhere.
using RegionBound = std::function<void(const RegionInfo& region, uint32_t bound)>;

template <class T>
Status ConnectByLeastSquaresOn(const DataWindow2D<T>& values, const Core::Window2D& frame,
                               const RegionIdMatrix2D& ids, const RegionInfoArray& regions, double step,
                               const RegionMove& move, const RegionBound& bound, const Core::Executor& executor);

// The connection with its moves kept: the first phase's sums from `values`,
// `window` itself or the codes it was taken in from, about the centre of
// `frame`.
template <class T>
Status KeepMoves(DataWindow2D<double>& window, const DataWindow2D<T>& values, const Core::Window2D& frame,
                 const RegionIdMatrix2D& ids, const RegionInfoArray& regions, double step, RegionMoves& moves,
                 const Core::Executor& executor);

}  // namespace

Status ConnectKeepingMoves(DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                           const RegionInfoArray& regions, double step, RegionMoves& moves) {
    return ConnectKeepingMoves(window, ids, regions, step, moves, Core::SerialExecutor());
}

Status ConnectKeepingMoves(DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                           const RegionInfoArray& regions, double step, RegionMoves& moves,
                           const Core::Executor& executor) {
    return KeepMoves(window, window, window, ids, regions, step, moves, executor);
}

Status ConnectKeepingMoves(DataWindow2D<double>& window, const DataWindow2D<int32_t>& codes,
                           const Core::Window2D& frame, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                           double step, RegionMoves& moves, const Core::Executor& executor) {
    // Each of the codes' sums is formed in 32-bit integers of their rows.
    constexpr int32_t MostRows = INT16_MAX;
    if (!codes.SameGeometry(window) || codes.Height > MostRows || codes.Width > MostRows)
        return FailureAt(Status::ComputationFailure, __LINE__, Unit);
    return KeepMoves(window, codes, frame, ids, regions, step, moves, executor);
}

namespace {

template <class T>
Status KeepMoves(DataWindow2D<double>& window, const DataWindow2D<T>& values, const Core::Window2D& frame,
                 const RegionIdMatrix2D& ids, const RegionInfoArray& regions, double step, RegionMoves& moves,
                 const Core::Executor& executor) {
    if (regions.GetSize() <= 1) return SuccessAt(__LINE__, Unit);
    RegionBound bound;
    if constexpr (std::is_same_v<T, int32_t>)
        bound = [&moves](const RegionInfo& region, uint32_t codeBound) { moves.KeepCodeBound(region.Id, codeBound); };
    const Status leastSquares = ConnectByLeastSquaresOn(
        values, frame, ids, regions, step,
        [&moves](const RegionInfo& region, double amount) { moves.MoveInFirstPhase(region.Id, amount); }, bound,
        executor);
    if (!leastSquares.IsOk()) return leastSquares;
    Core::Trimmer trimmer = SpeckTrimmer();
    trimmer.TrimMoved(window, moves.FirstPhase(ids), executor);
    if (!trimmer.GetStatus().IsOk()) return trimmer.GetStatus();
    return ConnectAcrossGapsOfTrimmed(
        window, ids, regions, step,
        [&moves](const RegionInfo& region, double amount) { moves.MoveAcrossGap(region.Id, amount); }, executor);
}

}  // namespace

void ShiftRegion(DataWindow2D<double>& window, const RegionIdMatrix2D& ids, const RegionInfo& region, double value) {
    // Moving by zero changes no value (a -0.0 would stay -0.0 instead of
    // becoming +0.0, and both export as 0), and most regions are already level:
    // they need no pass over their window.
    if (value == 0.0) return;
    const DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    // The labelling's regions lie inside both windows; clipping costs nothing
    // for them and keeps a hand-made region from reaching outside.
    const Core::Window2D area = Overlap(Overlap(region.Window, window), idWindow);
    const int32_t id = region.Id;
    for (int32_t row = area.FirstRow; row < area.EndRow; ++row) {
        double* values = &window.At(area.FirstColumn, row);
        const int32_t* rowIds = &idWindow.At(area.FirstColumn, row);
        // No data, NaN included, keeps its value.
        for (int32_t k = 0; k < area.Width; ++k)
            if (rowIds[k] == id && DataWindow2D<double>::IsDataValid(values[k])) values[k] -= value;
    }
}

RegionMove ShiftingIn(DataWindow2D<double>& window, const RegionIdMatrix2D& ids) {
    return [&window, &ids](const RegionInfo& region, double amount) { ShiftRegion(window, ids, region, amount); };
}

// ==== first phase: least-squares connection ====

namespace {

// Index of the region offset term; indices below it are the surface terms.
constexpr int32_t RegionOffsetTerm = ConnectionSystemSize - 1;

// Up to this distance from the centre point every integer of the run sums
// fits 32 bits. The largest is the sum of squares of a run that crosses
// dx = 0, t[-a] + t[b], and 2 t[1476] = 2 145 897 852 is the last below 2^31.
constexpr int64_t TabledReach = 1476;
// Up to this distance the 64-bit closed form k (k + 1) (2k + 1) of 6 t[k]
// stays below 2^63; maps of 16-bit sizes stay far inside it.
constexpr int64_t WideReach = int64_t{1} << 20;

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The first phase's normal matrix and right-hand side, all zeros.
struct LeastSquaresSystem {
    LeastSquaresSystem() {
        if (!normal.GetStatus().IsOk()) return;
        for (int32_t row = 0; row < ConnectionSystemSize; ++row)
            std::fill(normal[row], normal[row] + ConnectionSystemSize, 0.0);
    }
    const Status& GetStatus() const { return normal.GetStatus().IsOk() ? rhs.GetStatus() : normal.GetStatus(); }

    DataMatrix2D<double> normal{ConnectionSystemSize, ConnectionSystemSize};
    Array<double> rhs{ConnectionSystemSize, ConnectionSystemSize};
};

// Sums of squares over a run of offsets a..b (a <= b), from the table of
// cumulative squares t[k] = 1^2 + ... + k^2. A run on one side of zero is a
// difference of two entries; one that touches or crosses zero is a sum.
class TabledSquares {
public:
    explicit TabledSquares(const int32_t* table) : table_(table) {}
    int32_t OverRun(int32_t a, int32_t b) const {
        if (a > 0) return table_[b] - table_[a - 1];
        if (b < 0) return table_[-a] - table_[-b - 1];
        return table_[-a] + table_[b];
    }

private:
    const int32_t* table_;
};

// The same sums in 64 bits from the closed form of t[k], for regions too far
// from the centre for the 32-bit table.
class ClosedFormSquares {
public:
    int64_t OverRun(int64_t a, int64_t b) const {
        if (a > 0) return Cumulative(b) - Cumulative(a - 1);
        if (b < 0) return Cumulative(-a) - Cumulative(-b - 1);
        return Cumulative(-a) + Cumulative(b);
    }

private:
    static int64_t Cumulative(int64_t k) { return k * (k + 1) * (2 * k + 1) / 6; }
};

// One region's moments. The letters spell the factors: XXY is the sum of
// dx^2 dy over the region's pixels, XZ the sum of dx z, N the pixel count.
struct RegionMoments {
    // Set field by field: cleared as one block, the 168 bytes go to a string
    // instruction whose start-up costs more than the sums of a one-pixel
    // region.
    RegionMoments() {
        N = X = Y = XY = XX = YY = 0.0;
        XXY = XYY = XXX = YYY = XXYY = XXXY = XYYY = 0.0;
        XXXX = YYYY = 0.0;
        Z = XZ = YZ = XYZ = XXZ = YYZ = 0.0;
        Bound = 0;
    }
    double N, X, Y, XY, XX, YY;
    double XXY, XYY, XXX, YYY, XXYY, XXXY, XYYY;
    double XXXX, YYYY;
    double Z, XZ, YZ, XYZ, XXZ, YYZ;
    // The greatest of the rows' bounds: every code of the region is at most
    // this in size, when the sums are of codes.
    uint32_t Bound;
};

// What one column gathers while the rows go by. Its count and its sum of dy
// are integers, exact however they are grouped, so adding dy pixel by pixel
// gives the value that summing the column's runs would; its sum of values
// grows in ascending rows, the order of a walk down the column.
struct ColumnSums {
    int32_t Count = 0;
    int64_t SumDy = 0;
    double SumZ = 0.0;
};

// What one row adds to the moments at the row's end.
template <class Int>
struct RowMoments {
    Int count = 0, sumDx = 0;
    double sumDx2 = 0.0, sumZ = 0.0;
    uint32_t bound = 0;  // of the size of the row's codes, when it is of codes
};

// One row's pass (see SumRegionMoments): its sums into `sums`, each pixel
// into its column of `columns`, and each run's addend to XYZ handed to
// `runTerm` as the run closes.
template <class Int, class Squares, class RunTerm>
void SumRowRuns(const double* values, const int32_t* rowIds, int32_t width, int32_t id, Int firstDx, Int dy,
                const Squares& squares, RowMoments<Int>& sums, ColumnSums* columns, RunTerm&& runTerm) {
    bool inRun = false;
    Int runFirst = 0;
    double s = 0.0, p = 0.0;
    auto closeRun = [&](Int runLast) {
        const Int count = runLast - runFirst + 1;
        sums.count += count;
        sums.sumDx += count * (runFirst + runLast) / 2;
        sums.sumDx2 += static_cast<double>(squares.OverRun(runFirst, runLast));
        runTerm((static_cast<double>(runFirst + count) * s - p) * static_cast<double>(dy));
        inRun = false;
    };
    for (int32_t k = 0; k < width; ++k) {
        const double z = values[k];
        // IsDataValid and IsNoData are exact complements, so one test
        // both finds a run and extends it.
        if (DataWindow2D<double>::IsDataValid(z) && rowIds[k] == id) {
            if (!inRun) {
                inRun = true;
                runFirst = firstDx + k;
                s = 0.0;
                p = 0.0;
            }
            s += z;
            p += s;
            sums.sumZ += z;
            ColumnSums& column = columns[k];
            ++column.Count;
            column.SumDy += dy;
            column.SumZ += z;
        } else if (inRun) {
            closeRun(firstDx + k - 1);
        }
    }
    if (inRun) closeRun(firstDx + width - 1);
}

// A row's sums times the powers of its dy, into the moments. Inlined: a
// region of one to three rows pays a call per row otherwise, with the
// moments spilled to memory across it.
template <class Int>
__attribute__((always_inline)) inline void AddRowMoments(const RowMoments<Int>& sums, Int dy, RegionMoments& m) {
    const double n = static_cast<double>(sums.count), x = static_cast<double>(sums.sumDx);
    const double y = static_cast<double>(dy), y2 = static_cast<double>(dy * dy);
    const double y3 = y * y2, y4 = y2 * y2;
    m.N += n;
    m.X += x;
    m.Y += y * n;
    m.YY += n * y2;
    m.YYY += y3 * n;
    m.YYYY += y4 * n;
    m.XY += y * x;
    m.XYY += x * y2;
    m.XYYY += x * y3;
    m.XX += sums.sumDx2;
    m.XXY += y * sums.sumDx2;
    m.XXYY += sums.sumDx2 * y2;
    m.Z += sums.sumZ;
    m.YZ += y * sums.sumZ;
    m.YYZ += sums.sumZ * y2;
    m.Bound = std::max(m.Bound, sums.bound);
}

// One column's count, sum of dy and sum of values, as doubles.
struct ColumnTotals {
    double n, y, z;
};

// The column finish: each column's sums, from totals(k), times the powers of
// its dx, in ascending columns.
template <class Int, class Totals>
void AddColumnTotals(int32_t width, Int firstDx, const Totals& totals, RegionMoments& m) {
    for (int32_t k = 0; k < width; ++k) {
        const ColumnTotals column = totals(k);
        const Int dx = firstDx + k;
        const double x = static_cast<double>(dx), x2 = static_cast<double>(dx * dx);
        const double x3 = x2 * x, x4 = x2 * x2;
        m.XXX += column.n * x3;
        m.XXXX += column.n * x4;
        m.XXXY += column.y * x3;
        m.XZ += column.z * x;
        m.XXZ += column.z * x2;
    }
}

template <class Int>
void AddColumnMoments(const std::vector<ColumnSums>& columns, int32_t width, Int firstDx, Int, RegionMoments& m) {
    AddColumnTotals(width, firstDx, [&columns](int32_t k) {
        const ColumnSums& column = columns[static_cast<size_t>(k)];
        return ColumnTotals{static_cast<double>(column.Count), static_cast<double>(column.SumDy), column.SumZ};
    }, m);
}

// The codes' columns count their rows from the area's first, at `firstDy`.
// Every sum is an exact integer, and so the double of each is the double
// sum of its pixels.
template <class Int>
void AddColumnMoments(const CodeRowScratch& scratch, int32_t width, Int firstDx, Int firstDy, RegionMoments& m) {
    const CodeColumns& columns = scratch.columns;
    AddColumnTotals(width, firstDx, [&](int32_t k) {
        const auto at = static_cast<size_t>(k);
        const int64_t sumDy = int64_t{columns.rows[at]} + int64_t{columns.count[at]} * int64_t{firstDy};
        return ColumnTotals{static_cast<double>(columns.count[at]), static_cast<double>(sumDy),
                            static_cast<double>(columns.values[at])};
    }, m);
}

// Whether summing partial sums of `count` whole values, each at most
// `bound` in size, in doubles keeps every partial sum below 2^53 in size,
// where each addition is exact: the k-th is at most bound k (k + 1) / 2.
// A count below 2^16 and a bound at most 2^31 keep the product below 2^63.
bool PartialSumsExact(int64_t count, uint64_t bound) {
    constexpr uint64_t Exact = uint64_t{1} << 53;
    const auto runs = static_cast<uint64_t>(count);
    return bound * (runs * (runs + 1) / 2) <= Exact;
}

// The row pass of SumRowRuns on a row of a host's codes, the same sums for
// the doubles ImportPhaseMap makes of them. The codes are whole numbers, so
// the sums of values, s and the row's and the columns', are exact integers
// below 2^46 however they are formed; a run's p is too wherever
// PartialSumsExact says so, and then the integers are the doubles that the
// double sums give. A run past that bound, far beyond the values of a real
// map, is summed in doubles as SumRowRuns sums it.
// One run of a row of codes, columns [first, end) of `codes`, into the row's
// sums and its addend to XYZ; gives the run's sum of codes.
template <class Int, class Squares, class RunTerm>
int64_t AddCodeRun(const int32_t* codes, int32_t first, int32_t end, uint64_t bound, Int firstDx, Int dy,
                   const Squares& squares, RowMoments<Int>& sums, RunTerm&& runTerm) {
    int64_t s = 0, p = 0;
    for (int32_t c = first; c < end; ++c) {
        s += codes[c];
        p += s;
    }
    const Int count = static_cast<Int>(end - first);
    const Int runFirst = firstDx + first, runLast = runFirst + count - 1;
    sums.count += count;
    sums.sumDx += count * (runFirst + runLast) / 2;
    sums.sumDx2 += static_cast<double>(squares.OverRun(runFirst, runLast));
    double runS = static_cast<double>(s), runP = static_cast<double>(p);
    if (!PartialSumsExact(count, bound)) {
        runS = runP = 0.0;
        for (int32_t c = first; c < end; ++c) {
            runS += static_cast<double>(codes[c]);
            runP += runS;
        }
    }
    runTerm((static_cast<double>(runFirst + count) * runS - runP) * static_cast<double>(dy));
    return s;
}

template <class Int, class Squares, class RunTerm>
void SumCodeRowRuns(const int32_t* codes, const int32_t* rowIds, int32_t width, int32_t id, Int firstDx, Int dy,
                    int32_t rowInArea, const Squares& squares, RowMoments<Int>& sums, CodeRowScratch& scratch,
                    RunTerm&& runTerm) {
    const uint64_t bound = GatherCodeRow(codes, rowIds, width, id, rowInArea, scratch);
    if (bound == 0) return;
    sums.bound = static_cast<uint32_t>(bound);
    int64_t rowSum = 0;
    for (int32_t first = NextMember(scratch.members, 0, width, true); first < width;) {
        const int32_t end = NextMember(scratch.members, first, width, false);
        rowSum += AddCodeRun(codes, first, end, bound, firstDx, dy, squares, sums, runTerm);
        first = NextMember(scratch.members, end, width, true);
    }
    sums.sumZ += static_cast<double>(rowSum);
}

// Row `row` of `area` through the row pass of its kind of cells.
template <class Int, class Squares, class RunTerm>
void SumAreaRow(const DataWindow2D<double>& window, const DataWindow2D<int32_t>& idWindow,
                const Core::Window2D& area, int32_t row, int32_t id, Int firstDx, Int dy, const Squares& squares,
                RowMoments<Int>& sums, std::vector<ColumnSums>& columns, RunTerm&& runTerm) {
    SumRowRuns(&window.At(area.FirstColumn, row), &idWindow.At(area.FirstColumn, row), area.Width, id, firstDx, dy,
               squares, sums, columns.data(), runTerm);
}

template <class Int, class Squares, class RunTerm>
void SumAreaRow(const DataWindow2D<int32_t>& codes, const DataWindow2D<int32_t>& idWindow,
                const Core::Window2D& area, int32_t row, int32_t id, Int firstDx, Int dy, const Squares& squares,
                RowMoments<Int>& sums, CodeRowScratch& scratch, RunTerm&& runTerm) {
    SumCodeRowRuns(&codes.At(area.FirstColumn, row), &idWindow.At(area.FirstColumn, row), area.Width, id, firstDx,
                   dy, row - area.FirstRow, squares, sums, scratch, runTerm);
}

// The scratch of the row passes over cells of type T.
template <class T>
struct RowScratchOf {
    using Type = std::vector<ColumnSums>;
};
template <>
struct RowScratchOf<int32_t> {
    using Type = CodeRowScratch;
};
template <class T>
using RowScratch = typename RowScratchOf<T>::Type;

// Zeros the column sums of an area `width` columns wide.
void ClearColumns(std::vector<ColumnSums>& columns, int32_t width) {
    const auto size = static_cast<size_t>(width);
    if (columns.size() < size) columns.resize(size);
    std::fill_n(columns.begin(), size, ColumnSums());
}
void ClearColumns(CodeRowScratch& scratch, int32_t width) { scratch.columns.Clear(width); }

// Adds the column sums of a band below to those of the bands above it.
void AddColumns(std::vector<ColumnSums>& columns, const std::vector<ColumnSums>& band, int32_t width) {
    for (size_t k = 0; k < static_cast<size_t>(width); ++k) {
        columns[k].Count += band[k].Count;
        columns[k].SumDy += band[k].SumDy;
        columns[k].SumZ += band[k].SumZ;
    }
}
void AddColumns(CodeRowScratch& scratch, const CodeRowScratch& band, int32_t width) {
    scratch.columns.Add(band.columns, width);
}

// The moments of an area of one cell that holds the region's pixel, as the
// row pass and the column finish of SumRegionMoments form them, addend for
// addend: one run of one pixel, one row, one column. Each pixel of a
// speckle field is such a region, and for it the scratch of a row of any
// width, cleared and read bit by bit, costs more than its sums. False, with
// nothing added, for any other area.
template <class Int, class Squares>
bool SumOneCodeMoments(const DataWindow2D<int32_t>& codes, const DataWindow2D<int32_t>& idWindow,
                       const Core::Window2D& area, int32_t id, const CentrePoint& centre, const Squares& squares,
                       RegionMoments& m) {
    if (area.Width != 1 || area.Height != 1) return false;
    const int32_t* const code = &codes.At(area.FirstColumn, area.FirstRow);
    if (!DataWindow2D<int32_t>::IsDataValid(*code) || idWindow.At(area.FirstColumn, area.FirstRow) != id)
        return false;
    const Int dx = static_cast<Int>(area.FirstColumn - centre.Column);
    const Int dy = static_cast<Int>(area.FirstRow - centre.Row);
    // GatherCodeRow's bound of one code: its magnitude bits plus one.
    const int32_t z = *code;
    const uint64_t bound = uint64_t{static_cast<uint32_t>(z ^ (z >> 31))} + 1;
    RowMoments<Int> sums;
    sums.bound = static_cast<uint32_t>(bound);
    const int64_t rowSum = AddCodeRun(code, 0, 1, bound, dx, dy, squares, sums, [&m](double term) { m.XYZ += term; });
    sums.sumZ += static_cast<double>(rowSum);
    AddRowMoments(sums, dy, m);
    AddColumnTotals(1, dx, [&](int32_t) {
        return ColumnTotals{1.0, static_cast<double>(int64_t{dy}), static_cast<double>(z)};
    }, m);
    return true;
}

// Areas up to this many columns keep a row's bits in one word and their
// column sums on the stack.
constexpr int32_t NarrowColumns = 64;

// The moments of an area of at most NarrowColumns columns of codes, the
// row pass of SumCodeRowRuns and the column finish of SumRegionMoments
// addend for addend, without the scratch that a row of any width needs:
// on a grid of small islands its clearing and its calls cost more than the
// sums of the few pixels they hold.
template <class Int, class Squares>
void SumNarrowCodeMoments(const DataWindow2D<int32_t>& codes, const DataWindow2D<int32_t>& idWindow,
                          const Core::Window2D& area, int32_t id, const CentrePoint& centre, const Squares& squares,
                          RegionMoments& m) {
    const int32_t width = area.Width;
    int32_t count[NarrowColumns], rows[NarrowColumns];
    int64_t values[NarrowColumns];
    std::fill_n(count, width, 0);
    std::fill_n(rows, width, 0);
    std::fill_n(values, width, int64_t{0});
    const Int firstDx = static_cast<Int>(area.FirstColumn - centre.Column);
    const Int firstDy = static_cast<Int>(area.FirstRow - centre.Row);
    for (int32_t row = area.FirstRow; row < area.EndRow; ++row) {
        const Int dy = static_cast<Int>(row - centre.Row);
        const int32_t rowInArea = row - area.FirstRow;
        const int32_t* const rowCodes = &codes.At(area.FirstColumn, row);
        const int32_t* const rowIds = &idWindow.At(area.FirstColumn, row);
        // GatherCodeRow's sums and bound, its bits in one word.
        uint64_t members = 0;
        uint32_t magnitudes = 0;
        for (int32_t c = 0; c < width; ++c) {
            const int32_t z = rowCodes[c];
            if (!DataWindow2D<int32_t>::IsDataValid(z) || rowIds[c] != id) continue;
            members |= uint64_t{1} << c;
            ++count[c];
            rows[c] += rowInArea;
            values[c] += z;
            magnitudes |= static_cast<uint32_t>(z ^ (z >> 31));
        }
        RowMoments<Int> sums;
        if (members != 0) {
            const uint64_t bound = uint64_t{magnitudes} + 1;
            sums.bound = static_cast<uint32_t>(bound);
            int64_t rowSum = 0;
            // Each run from its first set bit to the first clear one after
            // it; the bits past the width are clear, but for a full word.
            for (uint64_t rest = members; rest != 0;) {
                const int32_t first = __builtin_ctzll(rest);
                const uint64_t through = rest | ((uint64_t{1} << first) - 1);
                const int32_t end = ~through == 0 ? NarrowColumns : __builtin_ctzll(~through);
                rowSum += AddCodeRun(rowCodes, first, end, bound, firstDx, dy, squares, sums,
                                     [&m](double term) { m.XYZ += term; });
                rest = end >= NarrowColumns ? 0 : rest & (~uint64_t{0} << end);
            }
            sums.sumZ += static_cast<double>(rowSum);
        }
        AddRowMoments(sums, dy, m);
    }
    AddColumnTotals(width, firstDx, [&](int32_t k) {
        const int64_t sumDy = int64_t{rows[k]} + int64_t{count[k]} * int64_t{firstDy};
        return ColumnTotals{static_cast<double>(count[k]), static_cast<double>(sumDy),
                            static_cast<double>(values[k])};
    }, m);
}

// The region's moments from one pass over the rows of `area`, the part of
// its bounding window inside both windows.
//
//   row r   . [a . . . b] x . [a . b] .    runs of the region's pixels, split
//             s, p  ------>                by no data (.) or another id (x)
//
// Row pass: along a run only the sum of values s and the sum of its partial
// sums p grow, pixel by pixel; at the run's end its count m, its sum of dx
// m (a + b) / 2, its sum of dx^2 from `squares` and its sum of dx z,
// (b + 1) s - p, close. Powers of dy are constant along the row and multiply
// the row's sums once, at its end.
// Column finish: dx is constant down a column, so the sums with dx^3 and
// dx^4, and the value sums weighted by dx and dx^2, are each column's count,
// sum of dy or sum of values times a power of dx, added in ascending columns.
// Every pixel also feeds its column's sums on the way, so the map is read row
// by row only, in the same order of additions as a walk down each column.
//
// `Int` holds offsets and run sums: 32 bits within TabledReach of the centre,
// 64 bits beyond. The cells are the window's doubles or the host's codes
// they were taken in from (SumCodeRowRuns). `columns` is scratch, kept
// across the regions of a map: it grows to the widest region so far, and
// each region clears what it uses.
template <class Int, class T, class Squares>
void SumRegionMoments(const DataWindow2D<T>& window, const DataWindow2D<int32_t>& idWindow,
                      const Core::Window2D& area, int32_t id, const CentrePoint& centre,
                      const Squares& squares, RowScratch<T>& columns, RegionMoments& m) {
    if constexpr (std::is_same_v<T, int32_t>) {
        if (SumOneCodeMoments<Int>(window, idWindow, area, id, centre, squares, m)) return;
        if (area.Width <= NarrowColumns) {
            SumNarrowCodeMoments<Int>(window, idWindow, area, id, centre, squares, m);
            return;
        }
    }
    ClearColumns(columns, area.Width);
    const Int firstDx = static_cast<Int>(area.FirstColumn - centre.Column);
    const Int firstDy = static_cast<Int>(area.FirstRow - centre.Row);

    for (int32_t row = area.FirstRow; row < area.EndRow; ++row) {
        const Int dy = static_cast<Int>(row - centre.Row);
        RowMoments<Int> sums;
        SumAreaRow(window, idWindow, area, row, id, firstDx, dy, squares, sums, columns,
                   [&m](double term) { m.XYZ += term; });
        AddRowMoments(sums, dy, m);
    }
    AddColumnMoments(columns, area.Width, firstDx, firstDy, m);
}

// Row 6, column 6 and element 6 belong to the region added last alone:
// cleared before its sums, so that a region whose sums are refused leaves
// no other region's term behind.
void ClearRegionOffsetTerm(DataMatrix2D<double>& normal, Array<double>& rhs) {
    for (int32_t j = 0; j < ConnectionSystemSize; ++j) {
        normal[j][RegionOffsetTerm] = 0.0;
        normal[RegionOffsetTerm][j] = 0.0;
    }
    rhs[RegionOffsetTerm] = 0.0;
}

// The block holds 15 distinct moments in 36 cells: each is added into one
// cell and copied from there to the cells that hold the same moment, so the
// block stays symmetric and equal moments stay equal. The sums go into `a`
// and `rhs` on top of the shared part of `from` and `fromRhs`, which may be
// the same objects; no cell of `from` is read after its cell of `a` is
// written. Row 6, column 6 and element 6 are the region's own moments,
// written whatever they held: no system needs them cleared first. (Added to
// a cleared cell they would be the same bits: every moment is a sum that
// starts at +0, so none is -0, and +0 + m is m.)
void AddToSystem(const RegionMoments& m, const DataMatrix2D<double>& from, const Array<double>& fromRhs,
                 DataMatrix2D<double>& a, Array<double>& rhs) {
    a[0][0] = from[0][0] + m.N;
    a[1][1] = from[1][1] + m.XX;
    a[2][2] = from[2][2] + m.YY;
    a[3][3] = from[3][3] + m.XXYY;
    a[4][4] = from[4][4] + m.XXXX;
    a[5][5] = from[5][5] + m.YYYY;
    a[1][0] = from[1][0] + m.X;
    a[2][0] = from[2][0] + m.Y;
    a[2][1] = from[2][1] + m.XY;
    a[2][3] = from[2][3] + m.XYY;
    a[1][3] = from[1][3] + m.XXY;
    a[0][5] = from[0][5] + m.YY;
    a[0][4] = from[0][4] + m.XX;
    a[2][5] = from[2][5] + m.YYY;
    a[1][4] = from[1][4] + m.XXX;
    a[3][5] = from[3][5] + m.XYYY;
    a[3][4] = from[3][4] + m.XXXY;

    a[0][1] = a[1][0];
    a[0][2] = a[2][0];
    a[1][2] = a[2][1];
    a[3][0] = a[2][1];
    a[0][3] = a[2][1];
    a[5][4] = a[3][3];
    a[4][5] = a[5][4];
    a[3][2] = a[2][3];
    a[5][1] = a[2][3];
    a[1][5] = a[5][1];
    a[3][1] = a[1][3];
    a[4][2] = a[1][3];
    a[2][4] = a[4][2];
    a[5][0] = a[0][5];
    a[4][0] = a[0][4];
    a[5][2] = a[2][5];
    a[4][1] = a[1][4];
    a[5][3] = a[3][5];
    a[4][3] = a[3][4];

    const int32_t r = RegionOffsetTerm;
    a[0][r] = m.N;
    a[r][0] = a[0][r];
    a[1][r] = m.X;
    a[r][1] = a[1][r];
    a[2][r] = m.Y;
    a[r][2] = a[2][r];
    a[3][r] = m.XY;
    a[r][3] = a[3][r];
    a[r][4] = m.XX;
    a[4][r] = a[r][4];
    a[r][5] = m.YY;
    a[5][r] = a[r][5];
    a[r][r] = m.N;

    rhs[0] = fromRhs[0] + m.Z;
    rhs[1] = fromRhs[1] + m.XZ;
    rhs[2] = fromRhs[2] + m.YZ;
    rhs[3] = fromRhs[3] + m.XYZ;
    rhs[4] = fromRhs[4] + m.XXZ;
    rhs[5] = fromRhs[5] + m.YYZ;
    rhs[r] = m.Z;
}

// (size - 1) / 2 + first in double, truncated toward zero as a cast does:
// for a first of 0, 319 for 640 cells and 320 for 641.
int32_t CentreCoordinate(int32_t first, int32_t size) {
    const double centre = static_cast<double>(int64_t{size} - 1) * 0.5 + static_cast<double>(first);
    // Only a window whose ends do not fit 32 bits could reach past the range.
    return static_cast<int32_t>(std::min(std::max(centre, static_cast<double>(INT32_MIN)),
                                         static_cast<double>(INT32_MAX)));
}

}  // namespace

double RoundHalfAwayFromZero(double value) {
    return std::round(value);
}

namespace {

// The reach of a region from the centre point: the farthest of its window's
// edges in columns or rows. Inline, as every region's sums ask for it.
inline int64_t ReachOf(const Core::Window2D& bounds, const CentrePoint& centre) {
    return std::max({Distance(bounds.FirstColumn, centre.Column),
                     Distance(int64_t{bounds.EndColumn} - 1, centre.Column), Distance(bounds.FirstRow, centre.Row),
                     Distance(int64_t{bounds.EndRow} - 1, centre.Row)});
}

// Fills `squares` with the cumulative squares t[0] .. t[reach], growing it
// from what it holds when `growTable` is set.
Status GrowSquares(Array<int32_t>& squares, int64_t reach, bool growTable) {
    const int32_t built = growTable ? squares.GetSize() : 0;
    if (built <= reach && squares.Resize(static_cast<int32_t>(reach + 1))) {
        squares[0] = 0;
        for (int32_t k = std::max(built, 1); k < squares.GetSize(); ++k) squares[k] = k * k + squares[k - 1];
    }
    return squares.GetStatus();
}

// One region's moments, with the table of squares either built afresh to the
// region's reach or, across the regions of one map, only ever grown: its
// entries do not depend on the region, and on a map of many small regions
// building it again for each cost more than their sums. It grows exactly
// where a fresh build would need more room, so an allocation fails at the
// same region either way. `columns` is the column sums' scratch, kept across
// regions for the same reason.
template <class T>
Status SumMoments(const DataWindow2D<T>& window, const RegionIdMatrix2D& ids, const RegionInfo& region,
                  const CentrePoint& centre, Array<int32_t>& squares, bool growTable, RowScratch<T>& columns,
                  RegionMoments& moments) {
    const Core::Window2D& bounds = region.Window;
    const int64_t reach = ReachOf(bounds, centre);
    if (reach > WideReach) return FailureAt(Status::ComputationFailure, __LINE__, Unit);

    const DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    // The labeller's ids share the window's cells, and clipping twice to
    // one frame gives what clipping once does.
    const Core::Window2D area =
        window.SameGeometry(idWindow) ? Overlap(bounds, window) : Overlap(Overlap(bounds, window), idWindow);
    if (reach <= TabledReach) {
        // A table grown across the regions of a map soon holds every reach:
        // then there is nothing to build.
        const bool built = growTable && reach < squares.GetSize();
        const Status grown = built ? squares.GetStatus() : GrowSquares(squares, reach, growTable);
        if (!grown.IsOk()) return grown;
        SumRegionMoments<int32_t>(window, idWindow, area, region.Id, centre, TabledSquares(squares.Data()),
                                  columns, moments);
    } else {
        SumRegionMoments<int64_t>(window, idWindow, area, region.Id, centre, ClosedFormSquares(), columns,
                                  moments);
    }
    return SuccessAt(__LINE__, Unit);
}

// What AccumulateRegionMoments does: the region's moments added to the system
// on top of the shared part of `from` and `fromRhs` (see AddToSystem).
template <class T>
Status AccumulateMoments(const DataWindow2D<T>& window, const RegionIdMatrix2D& ids, const RegionInfo& region,
                         const DataMatrix2D<double>& from, const Array<double>& fromRhs,
                         DataMatrix2D<double>& normal, Array<double>& rhs, const CentrePoint& centre,
                         Array<int32_t>& squares, bool growTable, RowScratch<T>& columns) {
    ClearRegionOffsetTerm(normal, rhs);
    RegionMoments moments;
    const Status summed = SumMoments(window, ids, region, centre, squares, growTable, columns, moments);
    if (!summed.IsOk()) return summed;
    AddToSystem(moments, from, fromRhs, normal, rhs);
    return SuccessAt(__LINE__, Unit);
}

// ---- the first phase's moments on many threads ----
//
// A region's moments are the same whatever was placed before it, so the
// moments of many regions are summed at once and the system takes them in
// list order afterwards. A large region is split into bands of rows: each
// band keeps, row by row, exactly what the one-pass sum adds to the moments
// at the end of that row, and the run terms of dx dy z in the order met, so
// the moments are then grown in the one-pass order, addend for addend. Only
// the column sums are grouped differently: a column's count and sum of dy
// are integers, and its sum of values, on whole values below 2^31 in size
// down fewer than 2^15 rows, stays a whole number below 2^46, exact in any
// grouping. So the moments come out bit for bit as one pass gives them.

template <class Int, class T>
struct BandMoments {
    std::vector<RowMoments<Int>> rows;
    std::vector<double> runTerms;  // each run's addend to XYZ, in raster order
    RowScratch<T> columns;
};

// Rows [firstRow, endRow) of `area`, as SumRegionMoments reads them.
template <class Int, class T, class Squares>
void SumBandMoments(const DataWindow2D<T>& window, const DataWindow2D<int32_t>& idWindow,
                    const Core::Window2D& area, int32_t id, const CentrePoint& centre, const Squares& squares,
                    int32_t firstRow, int32_t endRow, BandMoments<Int, T>& band) {
    ClearColumns(band.columns, area.Width);
    band.rows.resize(static_cast<size_t>(endRow - firstRow));
    const Int firstDx = static_cast<Int>(area.FirstColumn - centre.Column);
    for (int32_t row = firstRow; row < endRow; ++row) {
        const Int dy = static_cast<Int>(row - centre.Row);
        SumAreaRow(window, idWindow, area, row, id, firstDx, dy, squares,
                   band.rows[static_cast<size_t>(row - firstRow)], band.columns,
                   [&band](double term) { band.runTerms.push_back(term); });
    }
}

// The moments of `area` from its bands, top down: the row and run addends in
// the one-pass order, then the column finish of SumRegionMoments.
template <class Int, class T>
void JoinBandMoments(const Core::Window2D& area, const CentrePoint& centre, std::vector<BandMoments<Int, T>>& bands,
                     RegionMoments& m) {
    const Int firstDx = static_cast<Int>(area.FirstColumn - centre.Column);
    const Int firstDy = static_cast<Int>(area.FirstRow - centre.Row);
    int32_t row = area.FirstRow;
    for (const BandMoments<Int, T>& band : bands) {
        for (double term : band.runTerms) m.XYZ += term;
        for (const RowMoments<Int>& sums : band.rows) AddRowMoments(sums, static_cast<Int>(row++ - centre.Row), m);
    }
    RowScratch<T>& columns = bands.front().columns;
    for (size_t b = 1; b < bands.size(); ++b) AddColumns(columns, bands[b].columns, area.Width);
    AddColumnMoments(columns, area.Width, firstDx, firstDy, m);
}

// The moments of the regions of a list, a batch of regions at a time on an
// executor, handed out in list order. The table of squares is built once to
// the reach of every region that reads it, or std::bad_alloc is thrown.
template <class T>
class ConcurrentMoments {
public:
    ConcurrentMoments(const DataWindow2D<T>& window, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                      const CentrePoint& centre, const Core::Executor& executor)
        : window_(window), ids_(ids), regions_(regions), centre_(centre), executor_(executor) {
        int64_t most = 0;
        for (int32_t k = 0; k < regions.GetSize(); ++k) {
            const int64_t reach = ReachOf(regions[k].Window, centre);
            if (regions[k].Window.CellCount > 0 && reach <= TabledReach) most = std::max(most, reach);
        }
        if (!GrowSquares(squares_, most, false).IsOk()) throw std::bad_alloc();
    }

    // The moments of region `index`; a region too far from the centre gives
    // SumMoments' code, as the one-pass sums do.
    Status Of(int32_t index, RegionMoments& moments) {
        if (index < batchFirst_ || index >= batchEnd_) SumBatch(index);
        const Batch& entry = batch_[static_cast<size_t>(index - batchFirst_)];
        if (!entry.reached) return FailureAt(Status::ComputationFailure, __LINE__, Unit);
        moments = entry.moments;
        return SuccessAt(__LINE__, Unit);
    }

private:
    // Regions of at most this many cells are summed whole by one task, and
    // tasks of small regions gather about this many cells.
    static constexpr int64_t TaskCells = int64_t{1} << 16;
    // A batch's regions, so that a field of a million specks keeps a few
    // thousand moments at a time.
    static constexpr int32_t BatchRegions = 4096;
    static constexpr int32_t BandRows = 64;

    struct Batch {
        bool reached = true;
        bool split = false;  // summed in bands, not by the task whose run of regions holds it
        RegionMoments moments;
    };
    // Regions [first, end) summed whole, or region `first` in `bands` bands.
    struct Task {
        int32_t first, end, bands;
    };

    Core::Window2D AreaOf(const RegionInfo& region) const {
        return Overlap(Overlap(region.Window, window_), ids_.GetInternalWin());
    }
    bool Reached(const RegionInfo& region) const { return ReachOf(region.Window, centre_) <= WideReach; }
    // Whether region `index` is summed with the 32-bit table of squares.
    bool Tabled(int32_t index) const { return ReachOf(regions_[index].Window, centre_) <= TabledReach; }

    template <class Int, class Squares>
    void SumWhole(int32_t index, const Squares& squares, RowScratch<T>& columns) {
        const RegionInfo& region = regions_[index];
        SumRegionMoments<Int>(window_, ids_.GetInternalWin(), AreaOf(region), region.Id, centre_, squares, columns,
                              batch_[static_cast<size_t>(index - batchFirst_)].moments);
    }

    // Band `band` of the `bands` of region `index`, into `into`.
    template <class Int, class Squares>
    void SumBand(int32_t index, int32_t band, int32_t bands, const Squares& squares, BandMoments<Int, T>& into) const {
        const RegionInfo& region = regions_[index];
        const Core::Window2D area = AreaOf(region);
        const int32_t first = area.FirstRow + static_cast<int32_t>(int64_t{area.Height} * band / bands);
        const int32_t end = area.FirstRow + static_cast<int32_t>(int64_t{area.Height} * (band + 1) / bands);
        SumBandMoments<Int>(window_, ids_.GetInternalWin(), area, region.Id, centre_, squares, first, end, into);
    }

    void SumBatch(int32_t first) {
        batchFirst_ = first;
        batchEnd_ = std::min(regions_.GetSize(), first + BatchRegions);
        batch_.assign(static_cast<size_t>(batchEnd_ - batchFirst_), Batch());
        // Small regions in runs of tasks; each large one alone, in bands.
        std::vector<Task> tasks, large;
        int64_t gathered = 0;
        for (int32_t k = batchFirst_; k < batchEnd_; ++k) {
            const RegionInfo& region = regions_[k];
            batch_[static_cast<size_t>(k - batchFirst_)].reached = Reached(region);
            if (region.Window.CellCount <= 0 || !Reached(region)) continue;
            const Core::Window2D area = AreaOf(region);
            const int64_t cells = int64_t{area.Width} * area.Height;
            if (cells > TaskCells && area.Height >= 2 * BandRows) {
                const int32_t bands = std::min(executor_.Concurrency() * 2, area.Height / BandRows);
                large.push_back(Task{k, k + 1, bands});
                batch_[static_cast<size_t>(k - batchFirst_)].split = true;
                continue;
            }
            if (tasks.empty() || gathered >= TaskCells) {
                tasks.push_back(Task{k, k + 1, 0});
                gathered = 0;
            }
            tasks.back().end = k + 1;
            gathered += cells;
        }
        // One round of tasks: the bands of the large regions first, the
        // longest work, then the runs of small ones. Each large region's
        // bands are joined afterwards, in list order.
        std::vector<std::vector<BandMoments<int32_t, T>>> narrow(large.size());
        std::vector<std::vector<BandMoments<int64_t, T>>> wide(large.size());
        std::vector<std::pair<size_t, int32_t>> bandTasks;  // (large region, band)
        for (size_t l = 0; l < large.size(); ++l) {
            const size_t bands = static_cast<size_t>(large[l].bands);
            if (Tabled(large[l].first))
                narrow[l].resize(bands);
            else
                wide[l].resize(bands);
            for (int32_t band = 0; band < large[l].bands; ++band) bandTasks.emplace_back(l, band);
        }
        const int32_t bandCount = static_cast<int32_t>(bandTasks.size());
        executor_.Run(bandCount + static_cast<int32_t>(tasks.size()), [&](int32_t t) {
            if (t < bandCount) {
                const auto [l, band] = bandTasks[static_cast<size_t>(t)];
                const Task& task = large[l];
                if (Tabled(task.first))
                    SumBand<int32_t>(task.first, band, task.bands, TabledSquares(squares_.Data()),
                                     narrow[l][static_cast<size_t>(band)]);
                else
                    SumBand<int64_t>(task.first, band, task.bands, ClosedFormSquares(),
                                     wide[l][static_cast<size_t>(band)]);
                return;
            }
            RowScratch<T> columns;
            const Task& task = tasks[static_cast<size_t>(t - bandCount)];
            for (int32_t k = task.first; k < task.end; ++k) {
                const RegionInfo& region = regions_[k];
                const Batch& entry = batch_[static_cast<size_t>(k - batchFirst_)];
                if (region.Window.CellCount <= 0 || !entry.reached || entry.split) continue;
                if (Tabled(k))
                    SumWhole<int32_t>(k, TabledSquares(squares_.Data()), columns);
                else
                    SumWhole<int64_t>(k, ClosedFormSquares(), columns);
            }
        });
        for (size_t l = 0; l < large.size(); ++l) {
            const int32_t k = large[l].first;
            RegionMoments& moments = batch_[static_cast<size_t>(k - batchFirst_)].moments;
            if (Tabled(k))
                JoinBandMoments(AreaOf(regions_[k]), centre_, narrow[l], moments);
            else
                JoinBandMoments(AreaOf(regions_[k]), centre_, wide[l], moments);
        }
    }

    const DataWindow2D<T>& window_;
    const RegionIdMatrix2D& ids_;
    const RegionInfoArray& regions_;
    const CentrePoint centre_;
    const Core::Executor& executor_;
    Array<int32_t> squares_;
    std::vector<Batch> batch_;
    int32_t batchFirst_ = 0, batchEnd_ = 0;
};

// The first phase's decisions, region after region in list order, each
// region's moments from `momentsOf(index, moments)`.
template <class MomentsOf>
Status PlaceInOrder(const RegionInfoArray& regions, double step, const RegionMove& move, const RegionBound& bound,
                    MomentsOf&& momentsOf) {
    const int32_t regionCount = regions.GetSize();
    // Two systems: `placed` holds the sums of every region placed so far, and
    // each region's sums go into `trial` on top of them. A region that cannot
    // be placed leaves `placed` as it was (subtracting its sums again would
    // not give back the same doubles); one that is placed makes `trial` the
    // new `placed`. No system is ever copied.
    LeastSquaresSystem first, second;
    if (!first.GetStatus().IsOk()) return first.GetStatus();
    if (!second.GetStatus().IsOk()) return second.GetStatus();
    LeastSquaresSystem* placed = &first;
    LeastSquaresSystem* trial = &second;
    Array<double> solution(ConnectionSystemSize, ConnectionSystemSize);
    if (!solution.GetStatus().IsOk()) return solution.GetStatus();
    Core::Solver::EquationSolver solver;

    int32_t added = 0;
    for (int32_t index = 0; index < regionCount; ++index) {
        const RegionInfo& region = regions[index];
        if (region.Window.CellCount <= 0) continue;
        RegionMoments moments;
        const Status summed = momentsOf(index, moments);
        if (!summed.IsOk()) return summed;
        if (bound) bound(region, moments.Bound);
        AddToSystem(moments, placed->normal, placed->rhs, trial->normal, trial->rhs);
        // The first region with cells sets the level the others join.
        if (++added == 1) {
            std::swap(placed, trial);
            continue;
        }

        // A region that cannot be placed (too few pixels for the seven
        // unknowns, as a fragment of a ragged edge has, or pixels on one line)
        // keeps its level and leaves the system as it found it, so that one
        // fragment does not stop the connection of every region after it. The
        // offset is not finite when the solution is not, or when a tiny step
        // makes the number of steps overflow.
        const bool solved = solver.Solve(trial->normal, solution, trial->rhs);
        const double offset =
            solved ? RoundHalfAwayFromZero(solution[RegionOffsetTerm] / step) * step : 0.0;
        if (!solved || !std::isfinite(offset)) continue;
        std::swap(placed, trial);
        // Only this region's pixels move, and the sums of every later
        // region read only its own.
        move(region, offset);
        // Row 6 holds the region's own sums of the surface terms, so this
        // leaves the right-hand side as if the region had been added after
        // its shift. The matrix holds no pixel values and stays as it is.
        for (int32_t k = 0; k < RegionOffsetTerm; ++k)
            placed->rhs[k] -= offset * placed->normal[RegionOffsetTerm][k];
    }
    return SuccessAt(__LINE__, Unit);
}

// Checks of the first phase before any sum: a region list to place and a
// step that can place them. Success with `go` false when there is nothing
// to do.
Status FirstPhaseArguments(const RegionInfoArray& regions, double step, bool& go) {
    go = false;
    if (regions.GetSize() <= 1) return SuccessAt(__LINE__, Unit);
    // No whole number of a zero step moves a region, a step that is not
    // finite would spread NaN or infinity over the map, and a subnormal one
    // turns every offset into more steps than a double holds.
    if (!std::isnormal(step)) return FailureAt(Status::ComputationFailure, __LINE__, Unit);
    go = true;
    return SuccessAt(__LINE__, Unit);
}

CentrePoint CentreOf(const Core::Window2D& frame) {
    return {CentreCoordinate(frame.FirstColumn, frame.Width), CentreCoordinate(frame.FirstRow, frame.Height)};
}

// The first phase with one pass of sums per region about the centre of
// `frame`.
template <class T>
Status ConnectByLeastSquaresAbout(const DataWindow2D<T>& window, const Core::Window2D& frame,
                                  const RegionIdMatrix2D& ids, const RegionInfoArray& regions, double step,
                                  const RegionMove& move, const RegionBound& bound) {
    bool go = false;
    const Status checked = FirstPhaseArguments(regions, step, go);
    if (!go) return checked;
    const CentrePoint centre = CentreOf(frame);
    Array<int32_t> squares;
    RowScratch<T> columns;
    return PlaceInOrder(regions, step, move, bound, [&](int32_t index, RegionMoments& moments) {
        return SumMoments(window, ids, regions[index], centre, squares, true, columns, moments);
    });
}

// The same with its moments summed on `executor`: the same decisions as the
// one-pass sums give, on the whole values of an imported map or its codes.
template <class T>
Status ConnectByLeastSquaresOn(const DataWindow2D<T>& window, const Core::Window2D& frame,
                               const RegionIdMatrix2D& ids, const RegionInfoArray& regions, double step,
                               const RegionMove& move, const RegionBound& bound, const Core::Executor& executor) {
    if (executor.Concurrency() <= 1)
        return ConnectByLeastSquaresAbout(window, frame, ids, regions, step, move, bound);
    bool go = false;
    const Status checked = FirstPhaseArguments(regions, step, go);
    if (!go) return checked;
    ConcurrentMoments<T> moments(window, ids, regions, CentreOf(frame), executor);
    return PlaceInOrder(regions, step, move, bound,
                        [&moments](int32_t index, RegionMoments& sums) { return moments.Of(index, sums); });
}

}  // namespace

Status AccumulateRegionMoments(const DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                               const RegionInfo& region, DataMatrix2D<double>& normal, Array<double>& rhs,
                               const CentrePoint& centre, Array<int32_t>& squares) {
    std::vector<ColumnSums> columns;
    return AccumulateMoments(window, ids, region, normal, rhs, normal, rhs, centre, squares, false, columns);
}

Status AccumulateRegionMoments(const DataWindow2D<int32_t>& codes, const RegionIdMatrix2D& ids,
                               const RegionInfo& region, DataMatrix2D<double>& normal, Array<double>& rhs,
                               const CentrePoint& centre, Array<int32_t>& squares) {
    CodeRowScratch scratch;
    return AccumulateMoments(codes, ids, region, normal, rhs, normal, rhs, centre, squares, false, scratch);
}

Status ConnectByLeastSquares(DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                             const RegionInfoArray& regions,
                             double step) {
    return ConnectByLeastSquares(window, ids, regions, step, ShiftingIn(window, ids));
}

Status ConnectByLeastSquares(const DataWindow2D<double>& window, const RegionIdMatrix2D& ids,
                             const RegionInfoArray& regions, double step, const RegionMove& move) {
    return ConnectByLeastSquaresAbout(window, window, ids, regions, step, move, RegionBound());
}

// ==== second phase: refinement across the gaps of one circle ====

namespace {

// A slice point holds data as a map cell does, so +inf and NaN do not.
bool IsSlicePointValid(const Point3D& point) { return DataWindow2D<double>::IsDataValid(point.z); }

// Finds regions by id. The labeller's ids are the regions' places in the
// list, so each id's first place is tabled once and found directly; on a
// speckle field a search per gap through millions of regions was most of the
// call. An id beyond the list is searched for, as a hand-made list may hold.
class RegionsById {
public:
    explicit RegionsById(const RegionInfoArray& regions) : regions_(regions), places_(0, regions.GetSize()) {
        if (!places_.Resize(regions.GetSize())) return;
        for (int32_t p = 0; p < regions.GetSize(); ++p) places_[p] = -1;
        for (int32_t p = regions.GetSize() - 1; p >= 0; --p) {
            const int32_t id = regions[p].Id;
            if (id >= 0 && id < places_.GetSize()) places_[id] = p;
        }
    }

    const Status& GetStatus() const { return places_.GetStatus(); }

    // The first region that carries `id`, or a default region (which covers
    // no pixel) when the list has none.
    RegionInfo Find(int32_t id) const {
        if (id >= 0 && id < places_.GetSize()) return places_[id] >= 0 ? regions_[places_[id]] : RegionInfo();
        for (int32_t p = 0; p < regions_.GetSize(); ++p)
            if (regions_[p].Id == id) return regions_[p];
        return RegionInfo();
    }

private:
    const RegionInfoArray& regions_;
    Array<int32_t> places_;
};

// The RMS of the latest trials of one step search. Each round tries b - step,
// b and b + step, so after a move two of a round's trials are offsets the
// round before tried. Within one search the slice and the span stay as they
// are, so a trial at the same offset (the same bits: b - step + step need
// not give b back) builds the same profile and gets the same RMS. The trials
// that come back are the last round's, and a round keeps at most three.
class TrialsOfOneSearch {
public:
    bool Find(double offset, double& rms) const {
        for (int32_t k = 0; k < kept_; ++k)
            if (std::memcmp(&offsets_[k], &offset, sizeof offset) == 0) {
                rms = rms_[k];
                return true;
            }
        return false;
    }

    void Keep(double offset, double rms) {
        offsets_[next_] = offset;
        rms_[next_] = rms;
        next_ = (next_ + 1) % Capacity;
        kept_ = std::min(kept_ + 1, Capacity);
    }

private:
    // Two rounds of three: a round keeps its new trials before it has asked
    // for all of the last round's, so six keep the last round whole while
    // the next adds to them.
    static constexpr int32_t Capacity = 6;
    double offsets_[Capacity] = {};
    double rms_[Capacity] = {};
    int32_t kept_ = 0;
    int32_t next_ = 0;
};

}  // namespace

int32_t RegionIdAt(const DataWindow2D<int32_t>& idWindow, const Point3D& point) {
    const int32_t* id = idWindow.Nearest(point.x, point.y);
    return id != nullptr ? *id : Core::NoRegionId;
}

Point2D SliceCentre(const Core::Window2D& enclosing) {
    Point2D centre;
    centre.x = enclosing.FirstColumn + static_cast<double>(enclosing.Width - 1) * 0.5;
    centre.y = enclosing.FirstRow + static_cast<double>(enclosing.Height - 1) * 0.5;
    return centre;
}

namespace {

// The nearest and the farthest squared distance of a valid pixel from the
// slice's centre, over some rows: no pixel yet is DBL_MAX and -1.
struct SquaredReach {
    double nearest = DBL_MAX;
    double farthest = -1.0;
};

// Rows [firstRow, endRow) of `window` into `reach`. Squared distances until
// the end: two square roots per call. Along a row the distance grows with
// |dx| (and so does its rounded square), so a row's nearest valid pixel is
// the first met walking out from the centre's column each way, and its
// farthest is its first or its last: the walks cover the margins and the
// obscuration rather than the map.
void ReachOfRows(const DataWindow2D<double>& window, const Point2D& centre, int32_t firstRow, int32_t endRow,
                 SquaredReach& reach) {
    const int32_t width = window.Width;
    // The last column at or left of the centre, -1 when there is none (or
    // the centre is not a number, when no distance counts).
    const double split = std::floor(centre.x) - static_cast<double>(window.FirstColumn);
    const int32_t leftOfCentre =
        !(split >= 0.0) ? -1 : split >= static_cast<double>(width) ? width - 1 : static_cast<int32_t>(split);
    for (int32_t r = firstRow; r < endRow; ++r) {
        const double* values = window[r];
        const int32_t first = Core::FirstValidIn(values, 0, width);
        if (first == width) continue;
        const int32_t last = Core::LastValidIn(values, first, width);

        const double dy = static_cast<double>(window.FirstRow + r) - centre.y;
        const double dy2 = dy * dy;
        const auto squaredDistance = [&](int32_t c) {
            const double dx = static_cast<double>(window.FirstColumn + c) - centre.x;
            return dx * dx + dy2;
        };
        reach.farthest = std::max({reach.farthest, squaredDistance(first), squaredDistance(last)});
        const int32_t left = Core::LastValidIn(values, first, std::min(leftOfCentre, last) + 1);
        if (left >= first) reach.nearest = std::min(reach.nearest, squaredDistance(left));
        const int32_t right = Core::FirstValidIn(values, std::max(leftOfCentre + 1, first), last + 1);
        if (right <= last) reach.nearest = std::min(reach.nearest, squaredDistance(right));
    }
}

}  // namespace

Status FindSliceRadius(const DataWindow2D<double>& window, const Point2D& centre, double& radius) {
    return FindSliceRadius(window, centre, radius, Core::SerialExecutor());
}

Status FindSliceRadius(const DataWindow2D<double>& window, const Point2D& centre, double& radius,
                       const Core::Executor& executor) {
    SquaredReach reach;
    // With a centre of numbers every distance is one too (or infinite), and
    // the least and the greatest of them are the same in any grouping; a
    // centre that is not a number keeps the rows' own order.
    const Core::SerialExecutor inOrder;
    const bool finite = std::isfinite(centre.x) && std::isfinite(centre.y);
    const Core::RowBands bands(finite ? executor : static_cast<const Core::Executor&>(inOrder), window.Height);
    std::vector<SquaredReach> found(static_cast<size_t>(bands.count));
    bands.Run(executor, [&](int32_t first, int32_t end, int32_t band) {
        ReachOfRows(window, centre, first, end, found[static_cast<size_t>(band)]);
    });
    for (const SquaredReach& band : found) {
        reach.farthest = std::max(reach.farthest, band.farthest);
        reach.nearest = std::min(reach.nearest, band.nearest);
    }
    if (reach.farthest < 0.0) return FailureAt(Status::ComputationFailure, __LINE__, Unit);
    radius = (std::sqrt(reach.nearest) + std::sqrt(reach.farthest)) * 0.5;
    return SuccessAt(__LINE__, Unit);
}

Status FindFirstGapStart(const Array<Point3D>& slice, int32_t& firstGapStart) {
    const int32_t n = slice.GetSize();
    int32_t i = 0;
    while (i < n && !IsSlicePointValid(slice[i])) ++i;
    while (i < n && IsSlicePointValid(slice[i])) ++i;
    if (i >= n) return FailureAt(Status::ComputationFailure, __LINE__, Unit);
    firstGapStart = i;
    return SuccessAt(__LINE__, Unit);
}

void ListGaps(const Array<Point3D>& slice, int32_t firstGapStart, Array<int32_t>& gaps) {
    const int32_t n = slice.GetSize();
    // The walk starts inside the first gap and, visiting every point once,
    // ends on its start again, which it adds as the closing entry.
    (void)gaps.Add(firstGapStart);
    bool insideGap = true;
    int32_t j = firstGapStart + 1;
    for (int32_t visited = 0; visited < n; ++visited, ++j) {
        if (j >= n) j = 0;
        const bool valid = IsSlicePointValid(slice[j]);
        // A valid point inside a gap ends it; a point without data inside
        // data starts the next one.
        if (insideGap == valid) {
            (void)gaps.Add(j);
            insideGap = !valid;
        }
    }
}

void RemoveGapsInsideOneRegion(const Array<Point3D>& slice, const DataWindow2D<int32_t>& idWindow,
                               Array<int32_t>& gaps) {
    const int32_t n = slice.GetSize();
    int32_t k = 0;
    // For the list's odd count this is "k + 1 below the count", and it keeps
    // entry k + 2 in reach even on a list of another shape.
    while (k + 2 < gaps.GetSize()) {
        const int32_t gapStart = gaps[k];
        const int32_t nearPoint = gapStart == 0 ? n - 1 : gapStart - 1;
        if (RegionIdAt(idWindow, slice[nearPoint]) != RegionIdAt(idWindow, slice[gaps[k + 1]])) {
            k += 2;
            continue;
        }
        const int32_t count = gaps.GetSize();
        // The closing entry repeats the first gap start, so when the first gap
        // goes the next one takes its place there too.
        if (k == 0) gaps[count - 1] = gaps[2];
        for (int32_t e = k; e + 2 < count; ++e) gaps[e] = gaps[e + 2];
        (void)gaps.Resize(count - 2);
        k = 0;
    }
}

int32_t FindSpanStart(const Array<Point3D>& slice, int32_t gapStart) {
    const int32_t n = slice.GetSize();
    int32_t lastMet = gapStart;
    int32_t counted = 0;
    int32_t i = gapStart;
    for (int32_t met = 0; met < n && counted < SpanValidPoints; ++met, --i) {
        if (i < 0) i = n - 1;
        lastMet = i;
        if (IsSlicePointValid(slice[i])) ++counted;
    }
    return lastMet;
}

GapSpan FindGapSpan(const Array<Point3D>& slice, const DataWindow2D<int32_t>& idWindow, int32_t gapStart) {
    GapSpan span;
    span.Start = FindSpanStart(slice, gapStart);
    span.End = gapStart;
    const int32_t n = slice.GetSize();
    int32_t counted = 0;
    int32_t i = gapStart;
    for (int32_t met = 0; met < n && counted < SpanValidPoints; ++met, ++i) {
        if (i >= n) i = 0;
        span.End = i;
        if (!IsSlicePointValid(slice[i])) continue;
        ++counted;
        if (span.FarRegionId >= 0) continue;
        // Valid points of no region (trimmed away in the ids' view, say) are
        // passed over: the far side begins where a region does.
        const int32_t id = RegionIdAt(idWindow, slice[i]);
        if (id < Core::NoRegionId) {
            span.FarRegionId = id;
            span.FarStart = i;
        }
    }
    return span;
}

// Each trial of a search builds its profile afresh, hundreds of entries of
// which the fit reads a few dozen: the walk's length and the far start's
// place in it are found first, and the entries are written in two plain runs.
void BuildGapProfile(const Array<Point3D>& slice, const GapSpan& span, double offset, Array<double>& profile) {
    const int32_t n = slice.GetSize();
    const auto onSlice = [n](int32_t i) { return i >= 0 && i < n; };
    // Places along the walk from the span start; a span whose end is not on
    // the slice takes every point once.
    const auto stepsTo = [&](int32_t i) { return i >= span.Start ? i - span.Start : i - span.Start + n; };
    const int32_t length = !onSlice(span.Start) ? 0 : onSlice(span.End) ? stepsTo(span.End) : n;
    // Where the raised entries begin: at once without a far start, never when
    // the walk does not meet it.
    int32_t farFrom = length;
    if (span.FarStart < 0)
        farFrom = 0;
    else if (onSlice(span.FarStart) && stepsTo(span.FarStart) < length)
        farFrom = stepsTo(span.FarStart);
    // The list keeps room for a slice's points, so this grows nothing and
    // sets only the entries beyond the last profile.
    if (!profile.Resize(length)) {
        profile.Clear();
        return;
    }
    double* const entries = profile.Data();
    int32_t i = span.Start;
    for (int32_t e = 0; e < farFrom; ++e) {
        entries[e] = slice[i].z;
        i = i + 1 < n ? i + 1 : 0;
    }
    for (int32_t e = farFrom; e < length; ++e) {
        entries[e] = slice[i].z + offset;
        i = i + 1 < n ? i + 1 : 0;
    }
}

double FitGapProfile(Core::ArrayPolyFitter& fitter, const Array<double>& profile) {
    // A call fits thousands of profiles of up to thousands of entries: one
    // test instead of a silent call per entry.
    if (Core::DiagnosticsOn())
        for (int32_t k = 0; k < profile.GetSize(); ++k) Core::debug_printf("LEFT %d %lf\n", k, profile[k]);
    fitter.FitArray(profile);
    const double rms = fitter.GetRms();
    Core::debug_printf("RMS = %lf\n", rms);
    return rms;
}

Status SearchGapOffset(double step, const TrialRms& rmsOf, double& offset) {
    double b = 0.0;
    for (int32_t round = 0; round < MaxSearchRounds; ++round) {
        // Every round fits all three again, in this order.
        const double below = rmsOf(b - step);
        const double here = rmsOf(b);
        const double above = rmsOf(b + step);
        // Strict tests: a tie never moves b, and a NaN compares false.
        if (here > below) {
            b -= step;
        } else if (here > above) {
            b += step;
        } else {
            offset = b;
            return SuccessAt(__LINE__, Unit);
        }
    }
    return FailureAt(Status::ComputationFailure, __LINE__, Unit);
}

Status BridgeGaps(const GapBridging& bridging) {
    const Array<int32_t>& gaps = bridging.gaps;
    Array<Point3D>& slice = bridging.slice;
    // The gap list indexes the first slice; every later slice has its points.
    const int32_t n = slice.GetSize();
    const DataWindow2D<int32_t>& idWindow = bridging.ids.GetInternalWin();
    const RegionsById regionsById(bridging.regions);
    if (!regionsById.GetStatus().IsOk()) return regionsById.GetStatus();
    // Diagnostics show every fit of every trial, so with them on each trial
    // is fitted, as often as the search asks.
    const bool diagnosticsOn = Core::DiagnosticsOn();
    // The last gap closes the circle and stays as it is.
    for (int32_t k = 0; k < gaps.GetSize() - 3; k += 2) {
        const int32_t gapStart = gaps[k];
        if (gapStart < 0 || gapStart >= n || slice.GetSize() != n)
            return FailureAt(Status::ComputationFailure, __LINE__, Unit);
        const GapSpan span = FindGapSpan(slice, idWindow, gapStart);
        TrialsOfOneSearch trials;
        const TrialRms rmsOf = [&](double offset) {
            double rms = 0.0;
            if (!diagnosticsOn && trials.Find(offset, rms)) return rms;
            BuildGapProfile(slice, span, offset, bridging.profile);
            rms = bridging.profileRms(bridging.profile);
            trials.Keep(offset, rms);
            return rms;
        };
        double gapOffset = 0.0;
        const Status searched = SearchGapOffset(bridging.step, rmsOf, gapOffset);
        if (!searched.IsOk()) return searched;
        // A gap already bridged moves nothing, and the slice would come back
        // as it is.
        if (gapOffset == 0.0) continue;
        // Window first, then the working copy, so that the next slice reads
        // the far region at its new level.
        RegionInfo farRegion = regionsById.Find(span.FarRegionId);
        bridging.moveWindow(farRegion, -gapOffset);
        ShiftRegion(bridging.workingCopy, bridging.ids, farRegion, -gapOffset);
        const Status sliced = bridging.sliceAgain(slice, farRegion);
        if (!sliced.IsOk()) return sliced;
    }
    return SuccessAt(__LINE__, Unit);
}

Core::Trimmer SpeckTrimmer() {
    Core::Trimmer trimmer;
    trimmer.Passes = 2;
    trimmer.MinNeighbours = 3;
    return trimmer;
}

Core::Filling::DifferentialFiller HoleFiller() {
    Core::Filling::DifferentialFiller filler;
    filler.FillMode = 1;
    return filler;
}

Core::PolyFitter SurfaceFitter() {
    Core::PolyFitter fitter;
    fitter.SetFitType(Core::SurfQuadratic);
    return fitter;
}

Core::MatrixSlicer GapSlicer() {
    Core::MatrixSlicer slicer;
    slicer.SetSliceWidth(3.0);
    slicer.Interpolation = 0;
    slicer.AllowPartialBand = false;
    return slicer;
}

Core::ArrayPolyFitter ProfileFitter() {
    Core::ArrayPolyFitter fitter;
    fitter.SetFitType(Core::SurfQuadratic);
    fitter.RejectSigma = 3.0;
    fitter.SkipNoData = true;
    return fitter;
}

Status ConnectAcrossGaps(DataWindow2D<double>& window, const RegionIdMatrix2D& ids, const RegionInfoArray& regions,
                         double step) {
    // Every slice reads this copy as trimming, filling and removing the
    // surface left it, in that order; the window itself only ever moves by
    // whole steps. The trim's first pass makes the copy, so each cell of the
    // window is read once.
    DataMatrix2D<double> workingCopy(window.Geometry(), DataMatrix2D<double>::LeftUnset{});
    if (!workingCopy.GetStatus().IsOk()) return workingCopy.GetStatus();
    Core::Trimmer trimmer = SpeckTrimmer();
    trimmer.TrimCopy(window, workingCopy);
    if (!trimmer.GetStatus().IsOk()) return trimmer.GetStatus();
    return ConnectAcrossGapsOfTrimmed(workingCopy, ids, regions, step, ShiftingIn(window, ids));
}

namespace {

// The window enclosing the valid cells (FindMinEnclosing), its rows read in
// bands on `executor`: the least and greatest columns and rows, the same in
// any grouping.
Core::Window2D EnclosingOn(const DataWindow2D<double>& window, const Core::Executor& executor) {
    const Core::RowBands bands(executor, window.Height);
    if (bands.count == 1) return window.FindMinEnclosing();
    const Core::RowExtent all = Core::BandedRowExtent(
        executor, window.Height, window.Width, [&](int32_t r) { return Core::FirstValidIn(window[r], 0, window.Width); },
        [&](int32_t r, int32_t first) { return Core::LastValidIn(window[r], first, window.Width); });
    if (all.Empty()) return Core::Window2D(window.FirstColumn, window.FirstRow, 0, 0);
    return Core::Window2D(window.FirstColumn + all.left, window.FirstRow + all.top, all.right - all.left + 1,
                          all.bottom - all.top + 1);
}

}  // namespace

Status ConnectAcrossGapsOfTrimmed(DataWindow2D<double>& workingCopy, const RegionIdMatrix2D& ids,
                                  const RegionInfoArray& regions, double step, const RegionMove& moveWindow) {
    return ConnectAcrossGapsOfTrimmed(workingCopy, ids, regions, step, moveWindow, Core::SerialExecutor());
}

Status ConnectAcrossGapsOfTrimmed(DataWindow2D<double>& workingCopy, const RegionIdMatrix2D& ids,
                                  const RegionInfoArray& regions, double step, const RegionMove& moveWindow,
                                  const Core::Executor& executor) {
    Core::PolyFitter surfaceFitter = SurfaceFitter();
    Core::ArrayPolyFitter profileFitter = ProfileFitter();
    Core::MatrixSlicer slicer = GapSlicer();
    Core::Filling::DifferentialFiller filler = HoleFiller();

    filler.DataFill(workingCopy, executor);
    if (!filler.GetStatus().IsOk()) return filler.GetStatus();
    // Removing the surface leaves every cell's validity as it is (unless
    // KeepsValidity says otherwise, when it is removed everywhere first), so
    // the data's enclosing window and the circle are found once, and the
    // surface is removed only from the cells that the circle's bands can
    // read: no other cell of the copy is read again.
    const Core::Window2D enclosing = EnclosingOn(workingCopy, executor);
    surfaceFitter.FitMatrix(workingCopy, enclosing, executor);
    if (!surfaceFitter.GetStatus().IsOk()) return surfaceFitter.GetStatus();
    if (!surfaceFitter.KeepsValidity()) surfaceFitter.RemoveAll(workingCopy);

    Array<Point3D> slice;
    const Point2D centre = SliceCentre(enclosing);
    double radius = 0.0;
    const Status measured = FindSliceRadius(workingCopy, centre, radius, executor);
    if (!measured.IsOk()) return measured;
    if (surfaceFitter.KeepsValidity()) {
        std::vector<Core::CellPosition> read;
        slicer.BandCells(workingCopy, centre, radius, read);
        if (!slicer.GetStatus().IsOk()) return slicer.GetStatus();
        surfaceFitter.RemoveAt(workingCopy, read);
    }
    slicer.CircularSlice(workingCopy, slice, centre, radius);
    if (!slicer.GetStatus().IsOk()) return slicer.GetStatus();

    int32_t firstGapStart = 0;
    const Status started = FindFirstGapStart(slice, firstGapStart);
    if (!started.IsOk()) return started;
    // m gaps take 2m + 1 entries, and a slice of n points has at most n / 2
    // gaps: with room for n + 1 entries the list never grows, so no entry can
    // be lost to a failed growth.
    Array<int32_t> gaps(slice.GetSize() + 1);
    if (!gaps.GetStatus().IsOk()) return gaps.GetStatus();
    Array<double> profile(slice.GetSize());
    if (!profile.GetStatus().IsOk()) return profile.GetStatus();
    ListGaps(slice, firstGapStart, gaps);
    RemoveGapsInsideOneRegion(slice, ids.GetInternalWin(), gaps);

    const ProfileRms fitProfile = [&profileFitter](const Array<double>& filled) {
        const double rms = FitGapProfile(profileFitter, filled);
        // The search reads an RMS of NaN as "no better offset here", so a fit
        // that ran out of memory would pass for a gap that needs no move.
        if (profileFitter.GetStatus().GetCode() == Status::AllocationFailure) throw std::bad_alloc();
        return rms;
    };
    // A shift changes the working copy only inside the moved region's window,
    // and on a map of many small regions that is a few points of the circle.
    const SliceAgain takeSliceAgain = [&](Array<Point3D>& points, const RegionInfo& moved) {
        slicer.RefreshCircularSlice(workingCopy, points, centre, radius, moved.Window);
        return slicer.GetStatus();
    };
    return BridgeGaps({moveWindow, workingCopy, ids, regions, step, gaps, slice, profile, fitProfile, takeSliceAgain});
}

}  // namespace Velmor::Metrology::Analysis::Connect
