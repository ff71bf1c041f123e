#include "Refine/LabelledMap.h"

#include <algorithm>
#include <new>

#include "Refine/PixelNoise.h"
#include "core/RegionFinderConnected.h"
#include "host/PhaseMapExchange.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Blocks are sized for about this many samples: enough to follow a surface
// of the order the check fits, few enough that fitting it costs little
// beside one pass over the pixels.
constexpr int64_t TargetSamples = 16384;
// The block grid is kept to this many blocks whatever the frame's size.
constexpr int64_t MaxBlocks = int64_t{1} << 22;

Core::Window2D Resized(Core::DoubleMatrix2D& matrix, const PhaseMapRecord& record) {
    const Core::Status sized = matrix.Resize(record.width, record.height);
    if (!sized.IsOk()) throw std::bad_alloc();
    return matrix.GetInternalWin().Geometry();
}

}  // namespace

LabelledMap::LabelledMap(const PhaseMapRecord& record) : ids_(Resized(matrix_, record)) {
    if (!Host::ImportPhaseMap(record, matrix_.GetInternalMat())) return;
    Core::RegionFinderConnected finder;
    finder.MinimumSize = 0;
    finder.SetMatrix(matrix_.GetInternalWin());
    finder.MakeRegions(ids_, regions_);
    if (finder.GetStatus().GetCode() == Core::Status::AllocationFailure) throw std::bad_alloc();
    labelled_ = finder.GetStatus().IsOk();
}

RegionSamples& LabelledMap::Samples() {
    if (!sampled_) {
        const Core::DataWindow2D<double>& window = matrix_.GetInternalWin();
        int64_t valid = 0;
        for (int32_t k = 0; k < regions_.GetSize(); ++k) valid += regions_[k].Window.CellCount;
        const int64_t cells = int64_t{std::max(window.Width, 0)} * std::max(window.Height, 0);
        const int32_t block = std::max(BlockSizeFor(std::min(valid, cells), TargetSamples),
                                       BlockSizeFor(cells, MaxBlocks));
        samples_.Build(window, ids_.GetInternalWin(), regions_, block);
        sampled_ = true;
    }
    return samples_;
}

double LabelledMap::PixelNoise() {
    if (noise_ < 0.0) noise_ = Refine::PixelNoise(matrix_.GetInternalWin(), ids_.GetInternalWin());
    return noise_;
}

void LabelledMap::MoveRegions(const std::vector<int64_t>& steps, double step) {
    Core::DataWindow2D<double>& window = matrix_.GetInternalWin();
    const Core::DataWindow2D<int32_t>& ids = ids_.GetInternalWin();
    for (int32_t k = 0; k < regions_.GetSize() && static_cast<size_t>(k) < steps.size(); ++k) {
        if (steps[static_cast<size_t>(k)] == 0) continue;
        const double value = static_cast<double>(steps[static_cast<size_t>(k)]) * step;
        const Core::Window2D& box = regions_[k].Window;
        for (int32_t r = box.FirstRow; r < box.EndRow; ++r) {
            double* values = &window.At(box.FirstColumn, r);
            const int32_t* rowIds = &ids.At(box.FirstColumn, r);
            for (int32_t c = 0; c < box.Width; ++c)
                if (rowIds[c] == regions_[k].Id) values[c] -= value;
        }
    }
}

bool LabelledMap::Export(const PhaseMapRecord& record) {
    return Host::ExportPhaseMap(matrix_.GetInternalMat(), record);
}

}  // namespace Velmor::Metrology::Analysis::Refine
