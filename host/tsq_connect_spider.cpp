// The library's one exported function: take the host's map in, connect its
// regions, and give it back. Nothing thrown inside may reach the host.
#include "Connect/Connection.h"
#include "Connect/RegionMoves.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "host/ConnectRecord.h"
#include "host/PhaseMapExchange.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;

namespace Velmor::Metrology::Analysis::Host {
namespace {

// The host's array still holds its own values: moves that sum exactly are
// written back from it in one pass. Others (far beyond any output value)
// are made one after another on the map taken in again, as the phases
// would have made them.
bool WriteBack(const PhaseMapRecord& map, const Core::RegionIdMatrix2D& ids, const Core::RegionInfoArray& regions,
               Connect::RegionMoves& moves, Core::DoubleMatrix2D& matrix, const Core::Executor& executor) {
    if (moves.TotalsExact()) {
        moves.FoldGapMoves();
        return ExportMovedRecord(map, ids.GetInternalWin(), moves.Totals(), moves.RegionCount(), executor);
    }
    if (!ImportPhaseMap(map, matrix.GetInternalMat(), executor)) return false;
    moves.Replay(matrix.GetInternalWin(), ids, regions);
    return ExportPhaseMap(matrix.GetInternalMat(), map);
}

}  // namespace

RecordConnection ConnectRecord(const PhaseMapRecord& map, int32_t step, const Core::Executor& executor,
                               bool keepShortOfMemory) {
    RecordConnection result;
    Core::DoubleMatrix2D matrix;
    // The import writes every cell, so none is filled first; where it
    // fails (sizes that do not match, no pixels) the export would fail too.
    if (!matrix.ResizeUnfilled(map.width, map.height).IsOk()) return result;
    if (!ImportPhaseMap(map, matrix.GetInternalMat(), executor)) return result;
    Core::DataWindow2D<double>& window = matrix.GetInternalWin();
    // The labeller writes every id when it succeeds, and nothing reads
    // them when it fails.
    Core::RegionIdMatrix2D ids(window.Geometry(), Core::RegionIdMatrix2D::LeftUnset{});
    Core::RegionInfoArray regions(0);
    result.status = Connect::LabelRegions(window, ids, regions, executor);
    if (!result.status.IsOk()) return result;
    // Once the labels stand the connection is best effort: whatever the
    // phases managed is what goes back. The matrix ends as the second
    // phase's working copy.
    Connect::RegionMoves moves(regions.GetSize());
    result.status =
        Connect::ConnectKeepingMoves(window, ids, regions, static_cast<double>(step), moves, executor);
    if (!keepShortOfMemory && result.status.GetCode() == Core::Status::AllocationFailure) return result;
    result.written = WriteBack(map, ids, regions, moves, matrix, executor);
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
