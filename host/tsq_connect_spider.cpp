// The library's one exported function: take the host's map in, connect its
// regions, and give it back. Nothing thrown inside may reach the host.
#include "Connect/Connection.h"
#include "core/DoubleMatrix2D.h"
#include "host/PhaseMapExchange.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;

extern "C" TSQ_API bool tsq_connect_spider(const PhaseMapRecord* map, int32_t step) {
    if (map == nullptr) return false;
    try {
        Core::DoubleMatrix2D matrix;
        // The import writes every cell, so none is filled first; where it
        // fails (sizes that do not match, no pixels) the export would fail too.
        if (!matrix.ResizeUnfilled(map->width, map->height).IsOk()) return false;
        if (!Host::ImportPhaseMap(*map, matrix.GetInternalMat())) return false;
        bool ok = Connect::ConnectRegions(matrix.GetInternalWin(), static_cast<double>(step));
        if (ok) ok = Host::ExportPhaseMap(matrix.GetInternalMat(), *map);
        return ok;
    } catch (...) {
        return false;
    }
}
