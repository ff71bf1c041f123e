// The library's one exported function: take the host's map in, connect its
// regions, and give it back. Nothing thrown inside may reach the host.
#include <cstddef>

#include "Connect/Connection.h"
#include "Connect/RegionMoves.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "host/ConnectRecord.h"
#include "host/MeasuredWindow.h"
#include "host/PhaseMapExchange.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;

namespace Velmor::Metrology::Analysis::Host {
namespace {

// The host's array still holds its own values: moves that sum exactly are
// written back from it in one pass. Others (far beyond any output value)
// are made one after another on the whole map taken in again, as the phases
// would have made them.
bool WriteBack(const PhaseMapRecord& map, const Core::RegionIdMatrix2D& ids, const Core::RegionInfoArray& regions,
               Connect::RegionMoves& moves, const Core::Executor& executor) {
    if (moves.TotalsExact()) {
        moves.FoldGapMoves();
        // The labeller put every measured value under a region, and the
        // first phase bounded each region's codes as it summed them.
        return ExportMovedRecord(map, ids.GetInternalWin(), moves.Totals(), moves.RegionCount(), executor,
                                 moves.CodeBounds());
    }
    Core::DoubleMatrix2D whole;
    if (!whole.ResizeUnfilled(map.width, map.height).IsOk() || !ImportPhaseMap(map, whole.GetInternalMat(), executor))
        return false;
    moves.Replay(whole.GetInternalWin(), ids, regions);
    return ExportPhaseMap(whole.GetInternalMat(), map);
}

}  // namespace

RecordConnection ConnectRecord(const PhaseMapRecord& map, int32_t step, const Core::Executor& executor,
                               bool keepShortOfMemory) {
    RecordConnection result;
    const int32_t width = map.width, height = map.height;
    if (width < 0 || height < 0 || (width > 0 && height > 0 && map.data == nullptr)) return result;
    // Only the window that holds the measured values is taken in: every
    // pass would pass over the rest, no data, and the blocks stay small
    // enough that the C library keeps them for the next call. The import
    // writes every cell of it, so none is filled first.
    const Core::Window2D frame(0, 0, width, height);
    Core::DoubleMatrix2D matrix;
    matrix.GetInternalMat().Reshape(MeasuredWindow(map, executor));
    if (!ImportPhaseWindow(map, matrix.GetInternalMat(), executor)) return result;
    Core::DataWindow2D<double>& window = matrix.GetInternalWin();
    // The host's array holds its codes until the write-back: the labeller
    // and the first phase read them there, half the bytes of the doubles.
    int32_t* const firstCode =
        window.IsEmpty() ? map.data : map.data + static_cast<ptrdiff_t>(window.FirstRow) * width + window.FirstColumn;
    const Core::DataWindow2D<int32_t> codes(window.Geometry(), firstCode, width);
    // The labeller writes every id when it succeeds, and nothing reads
    // them when it fails.
    Core::RegionIdMatrix2D ids(window.Geometry(), Core::RegionIdMatrix2D::LeftUnset{});
    Core::RegionInfoArray regions(0);
    result.status = Connect::LabelRegions(codes, ids, regions, executor);
    if (!result.status.IsOk()) return result;
    // Once the labels stand the connection is best effort: whatever the
    // phases managed is what goes back. The matrix ends as the second
    // phase's working copy.
    Connect::RegionMoves moves(regions.GetSize());
    result.status = Connect::ConnectKeepingMoves(window, codes, frame, ids, regions, static_cast<double>(step), moves,
                                                 executor);
    if (!keepShortOfMemory && result.status.GetCode() == Core::Status::AllocationFailure) return result;
    result.written = WriteBack(map, ids, regions, moves, executor);
    return result;
}

}  // namespace Velmor::Metrology::Analysis::Host

extern "C" TSQ_API bool tsq_connect_spider(const PhaseMapRecord* map, int32_t step) {
    if (map == nullptr) return false;
    try {
        // One call starts no thread: every piece runs here, in order.
        const Core::SerialExecutor here;
        return Host::ConnectRecord(*map, step, here, true).written;
    } catch (...) {
        return false;
    }
}
