#include "Refine/LabelledMap.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Refine/PixelNoise.h"
#include "core/RegionFinderConnected.h"
#include "host/PhaseMapExchange.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Blocks are sized for about this many samples: enough to follow a surface
// of the order the check fits (4096 and 16384 join the same maps of the
// accuracy benchmark), few enough that fitting it costs little beside one
// pass over the pixels.
constexpr int64_t TargetSamples = 2048;
// The block grid is kept to this many blocks whatever the frame's size.
constexpr int64_t MaxBlocks = int64_t{1} << 20;

Core::Window2D FrameOf(const PhaseMapRecord& record) { return Core::Window2D(0, 0, record.width, record.height); }

}  // namespace

LabelledMap::LabelledMap(const PhaseMapRecord& record)
    // Only ever read: the check must not write the host's array, and the
    // refine writes it through WriteBack alone.
    : values_(FrameOf(record), record.data, record.width), ids_(FrameOf(record)) {
    Core::DoubleMatrix2D imported;
    const Core::Status sized = imported.Resize(record.width, record.height);
    if (!sized.IsOk()) throw std::bad_alloc();
    if (!Host::ImportPhaseMap(record, imported.GetInternalMat())) return;
    Core::RegionFinderConnected finder;
    finder.MinimumSize = 0;
    finder.SetMatrix(imported.GetInternalWin());
    finder.MakeRegions(ids_, regions_);
    if (finder.GetStatus().GetCode() == Core::Status::AllocationFailure) throw std::bad_alloc();
    labelled_ = finder.GetStatus().IsOk();
}

RegionSamples& LabelledMap::Samples() {
    if (!sampled_) {
        int64_t bounded = 0;
        for (int32_t k = 0; k < regions_.GetSize(); ++k) bounded += regions_[k].Window.CellCount;
        const int64_t cells = int64_t{std::max(values_.Width, 0)} * std::max(values_.Height, 0);
        // The regions' boxes overlap, so their cells bound the valid pixels
        // from above; that only makes the blocks a little larger.
        const int32_t block = std::max(BlockSizeFor(std::min(bounded, cells), TargetSamples),
                                       BlockSizeFor(cells, MaxBlocks));
        samples_.Build(values_, ids_.GetInternalWin(), regions_, block);
        sampled_ = true;
    }
    return samples_;
}

MapPixels LabelledMap::Pixels() {
    if (noise_ < 0.0) noise_ = PixelNoise(values_, ids_.GetInternalWin());
    return MapPixels{values_, ids_.GetInternalWin(), noise_};
}

bool LabelledMap::WriteBack(const PhaseMapRecord& record, const std::vector<int64_t>& steps, int64_t step) const {
    const int32_t width = std::max<int32_t>(record.width, 0), height = std::max<int32_t>(record.height, 0);
    if (width == 0 || height == 0) return true;
    const Core::DataWindow2D<int32_t>& ids = ids_.GetInternalWin();
    auto moveOf = [&](int32_t id) -> int64_t {
        return id >= 0 && static_cast<size_t>(id) < steps.size() ? steps[static_cast<size_t>(id)] * step : 0;
    };
    auto inRange = [](int64_t v) { return v >= TSQ_OUTPUT_MIN && v <= TSQ_OUTPUT_MAX; };
    const bool anyMove = std::any_of(steps.begin(), steps.end(), [](int64_t k) { return k != 0; });
    // Every value is checked before the first is written. A move never
    // exceeds the span of the values (2^32) by more than a step, so the
    // products and differences stay well inside 64 bits.
    for (int32_t r = 0; r < height; ++r) {
        const int32_t* in = values_[r];
        const int32_t* rowIds = ids[r];
        for (int32_t c = 0; c < width; ++c)
            if (in[c] < TSQ_INVALID_PHASE && !inRange(int64_t{in[c]} - (anyMove ? moveOf(rowIds[c]) : 0)))
                return false;
    }
    // Only what changes is written: the other no-data codes, and the pixels
    // of the regions that move, inside their bounding boxes.
    for (int32_t r = 0; r < height; ++r) {
        int32_t* out = record.data + static_cast<ptrdiff_t>(r) * width;
        for (int32_t c = 0; c < width; ++c)
            if (out[c] > TSQ_INVALID_PHASE) out[c] = TSQ_INVALID_PHASE;
    }
    for (int32_t k = 0; anyMove && k < regions_.GetSize(); ++k) {
        const int64_t move = moveOf(regions_[k].Id);
        if (move == 0) continue;
        const Core::Window2D& box = regions_[k].Window;
        for (int32_t r = box.FirstRow; r < box.EndRow; ++r) {
            int32_t* out = record.data + static_cast<ptrdiff_t>(r) * width;
            const int32_t* rowIds = ids[r];
            for (int32_t c = box.FirstColumn; c < box.EndColumn; ++c)
                if (rowIds[c] == regions_[k].Id) out[c] = static_cast<int32_t>(int64_t{out[c]} - move);
        }
    }
    return true;
}

}  // namespace Velmor::Metrology::Analysis::Refine
