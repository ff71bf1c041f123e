#include "host/ImportedRecord.h"

#include <new>

#include "Connect/Connection.h"
#include "host/PhaseMapExchange.h"

namespace Velmor::Metrology::Analysis::Host {
namespace {

// Sizes `matrix` to the record and takes the map in. The import writes every
// cell of a matrix of the record's size, so none is filled first.
bool Import(const PhaseMapRecord& record, Core::DoubleMatrix2D& matrix) {
    return matrix.ResizeUnfilled(record.width, record.height).IsOk() &&
           ImportPhaseMap(record, matrix.GetInternalMat());
}

// The labeller reports running out of memory in its status; here it is
// thrown, as every other allocation of the layer's users is.
template <class T>
bool Label(const Core::DataWindow2D<T>& cells, Core::RegionIdMatrix2D& ids, Core::RegionInfoArray& regions) {
    const Core::Status labelled = Connect::LabelRegions(cells, ids, regions);
    if (labelled.GetCode() == Core::Status::AllocationFailure) throw std::bad_alloc();
    return labelled.IsOk();
}

}  // namespace

ImportedRecord::ImportedRecord(const PhaseMapRecord& record)
    : imported(Import(record, matrix)), ids(Window().Geometry()), labelled(imported && Label(Window(), ids, regions)) {}

bool LabelRecord(const PhaseMapRecord& record, Core::RegionIdMatrix2D& ids, Core::RegionInfoArray& regions) {
    // The codes are labelled where the host holds them: the labeller reads
    // no data exactly where the import would have written it.
    const int32_t width = record.width, height = record.height;
    if (width < 0 || height < 0 || (width > 0 && height > 0 && record.data == nullptr)) return false;
    const Core::DataWindow2D<int32_t> codes(Core::Window2D(0, 0, width, height), record.data, width);
    return Label(codes, ids, regions);
}

bool WriteBackMoves(const PhaseMapRecord& record, const Core::RegionIdMatrix2D& ids,
                    const Core::RegionInfoArray& regions, const std::vector<int64_t>& steps, int64_t step) {
    const auto moves = [&steps](const Core::RegionInfo& region) {
        return region.Id >= 0 && static_cast<size_t>(region.Id) < steps.size() &&
               steps[static_cast<size_t>(region.Id)] != 0;
    };
    bool anyMove = false;
    for (int32_t k = 0; k < regions.GetSize() && !anyMove; ++k) anyMove = moves(regions[k]);
    if (!anyMove) {
        const Core::Window2D& geometry = ids.GetInternalWin();
        if (geometry.Width != int32_t{record.width} || geometry.Height != int32_t{record.height} ||
            geometry.FirstColumn != 0 || geometry.FirstRow != 0)
            return false;
        return WriteBackUnmoved(record);
    }
    Core::DoubleMatrix2D matrix;
    if (!Import(record, matrix) || !ids.GetInternalWin().SameGeometry(matrix.GetInternalWin()))
        return false;
    // Every value is an integer below 2^31 and every move one below 2^33 (a
    // move never exceeds the span of the values by more than a step), so the
    // doubles hold the moved values exactly, and the export's range test on
    // them is the exact one.
    for (int32_t k = 0; k < regions.GetSize(); ++k) {
        const int32_t id = regions[k].Id;
        if (id < 0 || static_cast<size_t>(id) >= steps.size() || steps[static_cast<size_t>(id)] == 0) continue;
        Connect::ShiftRegion(matrix.GetInternalWin(), ids, regions[k],
                             static_cast<double>(steps[static_cast<size_t>(id)] * step));
    }
    return ExportPhaseMap(matrix.GetInternalMat(), record);
}

}  // namespace Velmor::Metrology::Analysis::Host
