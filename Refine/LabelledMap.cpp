#include "Refine/LabelledMap.h"

#include <algorithm>

#include "Refine/PixelNoise.h"
#include "host/ImportedRecord.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Blocks are sized for about this many samples: enough to follow a surface
// of the order the check fits (4096 and 16384 join the same maps of the
// accuracy benchmark), few enough that fitting it costs little beside one
// pass over the pixels.
constexpr int64_t TargetSamples = 2048;
// The block grid is kept to this many blocks whatever the frame's size: the
// sampling walks every block, empty or not, so a few valid pixels in a
// 32767 x 32767 frame would otherwise walk 2^30 one-pixel blocks. 2^20 take
// about a millisecond and keep every block index far inside int32.
constexpr int64_t MaxBlocks = int64_t{1} << 20;

Core::Window2D FrameOf(const PhaseMapRecord& record) { return Core::Window2D(0, 0, record.width, record.height); }

}  // namespace

LabelledMap::LabelledMap(const PhaseMapRecord& record)
    // Only ever read: the check must not write the host's array, and the
    // refine writes it through WriteBack alone.
    : values_(FrameOf(record), record.data, record.width),
      // The labeller writes every id when it succeeds, and nothing reads
      // them when it fails.
      ids_(FrameOf(record), Core::RegionIdMatrix2D::LeftUnset{}),
      labelled_(Host::LabelRecord(record, ids_, regions_)) {}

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
    return Host::WriteBackMoves(record, ids_, regions_, steps, step);
}

}  // namespace Velmor::Metrology::Analysis::Refine
